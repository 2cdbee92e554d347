#include "platform/linux/runtime.h"

#include <algorithm>

#include <atspi/atspi.h>

namespace glance::platform::linux_desktop {
namespace {

// What libatspi subscribes its connection to when it starts, for a cache of
// every application's tree, names and states that glance never turns on:
// each change of every object on the desktop. Unread between requests, a busy
// desktop's would pile up in glance and cost it a backlog to read at the next
// request; the bus is told to keep them.
constexpr const char* library_subscriptions[] = {
    "type='signal',interface='org.a11y.atspi.Cache',member='AddAccessible'",
    "type='signal',interface='org.a11y.atspi.Cache',member='RemoveAccessible'",
    "type='signal',interface='org.a11y.atspi.Event.Object',member='ChildrenChanged'",
    "type='signal',interface='org.a11y.atspi.Event.Object',member='PropertyChange'",
    "type='signal',interface='org.a11y.atspi.Event.Object',member='StateChanged'",
};

// Sent without waiting for the bus's answer; the bus handles them before any
// later call on the connection. Applications coming and going (the bus's own
// name changes) stay followed: libatspi lets go of a gone application by them.
void withdraw_library_subscriptions(DBusConnection* bus) {
    for (const char* rule : library_subscriptions) dbus_bus_remove_match(bus, rule, nullptr);
}

}  // namespace

bool AccessibilityRuntime::connected() const {
    return initialized_ && bus_ && dbus_connection_get_is_connected(bus_);
}

bool AccessibilityRuntime::start() {
    const gint64 deadline_us = g_get_monotonic_time() + gint64{accessibility_timeout_limit_ms} * 1000;
    const auto left_ms = [deadline_us] {
        return static_cast<int>(std::max<gint64>(0, (deadline_us - g_get_monotonic_time()) / 1000));
    };
    // libatspi would look for the accessibility bus itself, through the X
    // root window and then the launcher, with waits of its own and starting
    // the launcher when it is not running. It is handed the address instead,
    // found here within the bound, once the bus has shown that it answers.
    const auto address = buses_.accessibility_bus_address(left_ms());
    if (!address || !bus_answers(*address, left_ms())) return false;
    g_setenv("AT_SPI_BUS_ADDRESS", address->c_str(), TRUE);
    if (!session_connection_) {
        // Should libatspi reach for libdbus's shared session connection, that
        // connection must not end the process when the bus goes away; the
        // session bus has just answered, so taking it does not wait.
        session_connection_ = dbus_bus_get(DBUS_BUS_SESSION, nullptr);
        if (!session_connection_) return false;
        dbus_connection_set_exit_on_disconnect(session_connection_, FALSE);
    }
    const int status = atspi_init();
    if (status != 0 && status != 1) {
        // A failed start leaves libatspi marked as started; ending it lets the
        // next request try again.
        atspi_exit();
        return false;
    }
    initialized_ = true;
    bus_ = atspi_get_a11y_bus();
    if (!bus_) {
        stop();
        return false;
    }
    // No start-up grace: every call is bounded from the first, and no
    // application counts as just started.
    set_call_timeout(accessibility_timeout_limit_ms);
    register_events();
    return true;
}

// Every event glance follows is registered here, while libatspi runs, each
// by its own listener, which subscribes to that event alone.
void AccessibilityRuntime::register_events() {
    withdraw_library_subscriptions(bus_);
    // Followed from now on; a refusal leaves only the searches.
    focus_.start();
    // Which frame became active, for Wayland sessions; a refusal leaves a
    // reading of every frame.
    activation_.start();
}

void AccessibilityRuntime::stop() {
    // The listeners leave while libatspi still has its bus: afterwards it
    // would start itself again to deregister.
    if (initialized_) {
        focus_.stop();
        activation_.stop();
        atspi_exit();
    }
    initialized_ = false;
    bus_ = nullptr;
    if (session_connection_) {
        dbus_connection_unref(session_connection_);
        session_connection_ = nullptr;
    }
}

void AccessibilityRuntime::set_call_timeout(int milliseconds) { atspi_set_timeout(milliseconds, 0); }

}  // namespace glance::platform::linux_desktop
