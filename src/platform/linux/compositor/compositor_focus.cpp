#include "platform/linux/compositor/compositor_focus.h"

namespace glance::platform::linux_desktop {

std::optional<CompositorAnswer> CompositorFocus::front() {
    if (sway_.available()) return sway_.front();
    if (auto answer = kwin_.front()) return answer;
    return gnome_.front();
}

bool CompositorFocus::still_in_front(const CompositorWindow& window) {
    const auto answer = front();
    return answer && answer->answered && answer->window && answer->window->pid == window.pid &&
           answer->window->id == window.id;
}

}  // namespace glance::platform::linux_desktop
