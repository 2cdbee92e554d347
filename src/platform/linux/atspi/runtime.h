// The accessibility runtime: foveal's own connection to the accessibility
// bus that the session names, with every call bounded, and the events foveal
// follows asked for; let go again when that bus goes away, so that the next
// request starts afresh against whatever bus runs then.
//
// Events are only noted as they arrive (which object, gained or lost): no
// application is asked anything until a request, past its gates, needs it.
#pragma once

#include <cstdint>

#include <dbus/dbus.h>

#include "platform/linux/atspi/active_frames.h"
#include "platform/linux/atspi/focus_tracker.h"
#include "platform/linux/atspi/object_tree.h"
#include "platform/linux/dbus/bus_link.h"
#include "platform/linux/session/desktop_buses.h"

namespace foveal::platform::linux_desktop {

// Messages read off the bus in one run-loop slice, at most: a flood of
// events costs a slice a bounded time, and the trackers keep only the
// latest events anyway.
inline constexpr int event_messages_limit = 4096;

class AccessibilityRuntime {
public:
    // `follow_activation`: whether windows becoming active are followed too
    // (Wayland sessions only).
    // Every call is held to `deadline` too, while a request runs.
    AccessibilityRuntime(DesktopBuses& buses, FocusTracker& focus, ActiveFrames& frames, bool follow_activation,
                         const RequestDeadline& deadline)
        : buses_(buses), focus_(focus), frames_(frames), follow_activation_(follow_activation), deadline_(deadline) {
        access_.deadline = &deadline_;
    }
    ~AccessibilityRuntime() { stop(); }
    AccessibilityRuntime(const AccessibilityRuntime&) = delete;
    AccessibilityRuntime& operator=(const AccessibilityRuntime&) = delete;

    // Connected (and not let go since).
    bool started() const { return connection_ != nullptr; }
    // Started, and the bus still connected, on the session bus it was found
    // through.
    bool connected() const;

    // Finds the accessibility bus within the bound, connects to it and asks
    // for the events followed; false, with nothing left connected, when any
    // step fails.
    bool start();
    // Lets the connection go (the bus forgets foveal's subscriptions with
    // it) and what the events said.
    void stop();

    // Reads the events that arrived, without waiting, into the trackers.
    void take_events();
    // The connection's descriptor, readable while messages wait on it; -1
    // while not connected.
    int descriptor() const;

    // The bus as the readers use it; its connection is null while stopped.
    const BusAccess& bus() const { return access_; }
    // Bounds every call from now on; within the limit.
    void set_call_timeout(int milliseconds);

private:
    static DBusHandlerResult filter(DBusConnection* connection, DBusMessage* message, void* runtime);
    void subscribe();

    DesktopBuses& buses_;
    FocusTracker& focus_;
    ActiveFrames& frames_;
    const bool follow_activation_;
    const RequestDeadline& deadline_;
    ConnectionHandle connection_;
    BusAccess access_;
    // The session bus connection the accessibility bus was found through: a
    // session bus that was replaced has launched another accessibility bus.
    std::uint64_t session_connection_ = 0;
};

}  // namespace foveal::platform::linux_desktop
