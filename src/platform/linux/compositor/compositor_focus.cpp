/*
 * Tries the compositor's sources in a fixed order, sway, then KWin, then GNOME Shell, and
 * remembers which one answered so that the next ask() goes to that source alone.
 */
#include "platform/linux/compositor/compositor_focus.h"

namespace foveal::platform::linux_desktop {

void CompositorFocus::ask() {
    switch (answered_) {
        case Source::sway: sway_.ask(); break;
        case Source::kwin: kwin_.ask(); break;
        case Source::gnome: gnome_.ask(); break;
        case Source::none: break;
    }
}

std::optional<CompositorAnswer> CompositorFocus::front() {
    answered_ = Source::none;
    // An available sway settles the choice: its word is returned even when it is empty, and the
    // other two are not tried.
    if (sway_.available()) {
        answered_ = Source::sway;
        return sway_.front();
    }
    if (auto answer = kwin_.front()) {
        answered_ = Source::kwin;
        return answer;
    }
    auto answer = gnome_.front();
    if (answer) answered_ = Source::gnome;
    return answer;
}

bool CompositorFocus::still_in_front(const CompositorWindow& window) {
    const auto answer = front();
    return answer && answer->answered && answer->window && answer->window->pid == window.pid &&
           answer->window->id == window.id && answer->window->title == window.title;
}

}  // namespace foveal::platform::linux_desktop
