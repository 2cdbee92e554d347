// The session bus: whether the screen is locked, and whether the desktop has
// accessibility turned on and its accessibility bus running.
#pragma once

#include <optional>
#include <string>

#include <gio/gio.h>

#include "platform/linux/handles.h"

namespace glance::platform::linux_desktop {

// Every call on the session bus gives up after this long.
inline constexpr int session_call_timeout_ms = 100;

// The session bus's address as the desktop publishes it: the address variable,
// else the per-user bus socket in the runtime folder. Nothing when neither is
// there; no bus is ever launched.
std::optional<std::string> session_bus_address();

class SessionBus {
public:
    // Connected, or connects now; false when there is no session bus.
    bool connected();

    // The screen saver's "GetActive", from the freedesktop service, falling
    // back to GNOME's; nothing when neither answers.
    std::optional<bool> screen_locked();

    // Whether accessibility is turned on (the accessibility bus's IsEnabled or
    // ScreenReaderEnabled); nothing when the bus launcher does not answer.
    std::optional<bool> accessibility_enabled();

    // Whether the accessibility bus launcher is running and has an address.
    bool accessibility_bus_running();

private:
    GVariantHandle call(const char* service, const char* path, const char* interface, const char* method,
                        GVariant* parameters, const GVariantType* reply_type);
    std::optional<bool> status_property(const char* name);

    GObjectHandle<GDBusConnection> connection_;
};

}  // namespace glance::platform::linux_desktop
