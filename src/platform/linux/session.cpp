#include "platform/linux/session.h"

namespace glance::platform::linux_desktop {

DesktopBuses::DesktopBuses()
    : session_(session_bus_address), system_(system_bus_address), lock_(system_, session_), switch_(session_) {}

std::optional<bool> DesktopBuses::screen_locked() {
    // The switch's IsEnabled rides along with the screen savers' calls.
    std::optional<BusLink::Outcome> is_enabled;
    const auto locked = lock_.locked(AccessibilitySwitch::is_enabled_call(), is_enabled);
    if (is_enabled) switch_.note_is_enabled(*is_enabled);
    return locked;
}

}  // namespace glance::platform::linux_desktop
