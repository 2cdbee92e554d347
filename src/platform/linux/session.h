// The desktop's message buses as the backend uses them: the system bus and
// the session bus for the screen lock, and the session bus for whether the
// desktop has accessibility turned on and where its accessibility bus is.
#pragma once

#include <optional>
#include <string>

#include "platform/linux/accessibility_switch.h"
#include "platform/linux/bus_link.h"
#include "platform/linux/screen_lock.h"

namespace glance::platform::linux_desktop {

class DesktopBuses {
public:
    DesktopBuses();

    // Whether the session bus is there (connecting now when it is not yet).
    bool connected() { return session_.connected(); }

    // Whether the screen is locked: the login manager's LockedHint for this
    // process's session, or any screen saver on the session bus that says
    // it is active (GNOME Shell's lock screen, GNOME's, freedesktop's,
    // MATE's, Cinnamon's, asked at once). Nothing when none of them answers.
    std::optional<bool> screen_locked();

    // Whether accessibility is turned on (the accessibility bus's IsEnabled or
    // ScreenReaderEnabled); nothing when the bus launcher does not answer.
    // IsEnabled is asked beside the screen savers when the request checked
    // the lock, and that answer holds for the rest of the request.
    std::optional<bool> accessibility_enabled() { return switch_.enabled(); }

    // What was learnt for one request only is dropped at both ends of it.
    void request_ended() { switch_.forget(); }

    // The accessibility bus's address from its launcher, when the launcher is
    // running and answers within `timeout_ms`.
    std::optional<std::string> accessibility_bus_address(int timeout_ms) { return switch_.bus_address(timeout_ms); }

private:
    BusLink session_;
    BusLink system_;
    ScreenLock lock_;
    AccessibilitySwitch switch_;
};

}  // namespace glance::platform::linux_desktop
