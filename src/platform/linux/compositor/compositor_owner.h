// Whether a connection on the session bus is the compositor's own: a
// well-known name (org.kde.KWin, org.gnome.Shell) can be taken by any client
// while the compositor does not hold it, so its owner counts only when the
// bus says it is the process at the other end of the Wayland socket.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <dbus/dbus.h>

#include "platform/linux/dbus/bus_link.h"

namespace foveal::platform::linux_desktop {

class CompositorOwner {
public:
    explicit CompositorOwner(std::optional<std::int32_t> compositor_pid) : compositor_pid_(compositor_pid) {}

    // Whether `connection` (a unique name) belongs to the compositor's
    // process; the bus is asked once per connection. False when the
    // compositor's process is not known or the bus does not say.
    bool is_compositor(BusLink& link, const std::string& connection, int timeout_ms);
    void forget() { checked_.clear(); }

private:
    std::optional<std::int32_t> compositor_pid_;
    std::string checked_;
    bool compositor_ = false;
};

// A number in a D-Bus argument of any integer or floating type (scripts send
// every number as a double); nothing for another type or a value outside
// the 64 bits.
std::optional<std::int64_t> number_argument(DBusMessageIter* argument);

}  // namespace foveal::platform::linux_desktop
