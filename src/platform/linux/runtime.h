// The accessibility runtime: libatspi started against the accessibility bus
// that the session names, with every call bounded, and the events glance
// follows registered; stopped again when that bus goes away, so that the
// next request starts afresh.
#pragma once

#include <dbus/dbus.h>

#include "platform/linux/activation_listener.h"
#include "platform/linux/focus_tracker.h"
#include "platform/linux/session.h"

namespace glance::platform::linux_desktop {

// No call on the accessibility bus waits longer than this, and finding the
// bus takes no longer either.
inline constexpr int accessibility_timeout_limit_ms = 250;

class AccessibilityRuntime {
public:
    // The tracker's and the listener's events are registered at each start
    // and deregistered at each stop.
    AccessibilityRuntime(DesktopBuses& buses, FocusTracker& focus, ActivationListener& activation)
        : buses_(buses), focus_(focus), activation_(activation) {}
    ~AccessibilityRuntime() { stop(); }
    AccessibilityRuntime(const AccessibilityRuntime&) = delete;
    AccessibilityRuntime& operator=(const AccessibilityRuntime&) = delete;

    // libatspi has been started (and not stopped since).
    bool started() const { return initialized_; }
    // Started, and its bus still connected.
    bool connected() const;

    // Finds the accessibility bus within the bound, checks that it answers,
    // and starts libatspi on it; false, with nothing left started, when any
    // step fails.
    bool start();
    // Deregisters the events and ends libatspi; nothing happens when it is
    // not started.
    void stop();

    // Bounds every call from now on; within the limit.
    static void set_call_timeout(int milliseconds);

private:
    void register_events();

    DesktopBuses& buses_;
    FocusTracker& focus_;
    ActivationListener& activation_;
    bool initialized_ = false;
    DBusConnection* session_connection_ = nullptr;  // held so that it never exits the process
    DBusConnection* bus_ = nullptr;                 // libatspi's own
};

}  // namespace glance::platform::linux_desktop
