// The desktop's accessibility switch and the accessibility bus's address, as
// the bus launcher (org.a11y.Bus on the session bus) tells them.
#pragma once

#include <optional>
#include <string>

#include "platform/linux/bus_link.h"

namespace glance::platform::linux_desktop {

class AccessibilitySwitch {
public:
    explicit AccessibilitySwitch(BusLink& session) : session_(session) {}

    // The call for IsEnabled, to go out beside others (the screen savers').
    static BusLink::Call is_enabled_call();
    // Its outcome, standing for the rest of the request; a call that timed
    // out leaves it to be asked again.
    void note_is_enabled(const BusLink::Outcome& outcome);
    // What was learnt for one request only is dropped.
    void forget() { is_enabled_.reset(); }

    // Whether accessibility is turned on (IsEnabled or ScreenReaderEnabled);
    // nothing when the bus launcher does not answer.
    std::optional<bool> enabled();

    // The accessibility bus's address, when the launcher is running and
    // answers within `timeout_ms`.
    std::optional<std::string> bus_address(int timeout_ms);

private:
    std::optional<bool> status_property(const char* name);

    BusLink& session_;
    // IsEnabled as answered in this request (its outer layer: whether it
    // was asked).
    std::optional<std::optional<bool>> is_enabled_;
};

}  // namespace glance::platform::linux_desktop
