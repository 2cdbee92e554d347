#include "platform/linux/atspi/runtime.h"

#include <algorithm>

#include <poll.h>

#include "common/deadline.h"
#include "platform/linux/atspi/accessibility_events.h"

namespace foveal::platform::linux_desktop {
namespace {

constexpr const char* registry_name = "org.a11y.atspi.Registry";
constexpr const char* registry_path = "/org/a11y/atspi/registry";

// Tells the registry that someone listens for the event: toolkits send only
// the events that some client has asked the registry for. The registry
// forgets it when foveal's connection ends. The answer is not awaited.
void register_event(DBusConnection* connection, const char* event) {
    // The event, the properties wanted with it (none) and the application
    // it is wanted of (any).
    MessageHandle call = call_message(
        {registry_name, registry_path, registry_name, "RegisterEvent", {std::string(event), StringList{}, ""}});
    if (!call) return;
    dbus_message_set_no_reply(call.get(), TRUE);
    dbus_connection_send(connection, call.get(), nullptr);
}

// Whether the descriptor has bytes waiting to be read.
bool readable(int fd) {
    if (fd < 0) return false;
    pollfd wanted{fd, POLLIN, 0};
    // A zero timeout makes poll return at once. A hang-up counts as readable too, which lets the
    // following read notice the closed connection.
    return poll(&wanted, 1, 0) > 0;
}

}  // namespace

bool AccessibilityRuntime::connected() const {
    return connection_ && dbus_connection_get_is_connected(connection_.get()) &&
           buses_.session_bus_connections() == session_connection_;
}

bool AccessibilityRuntime::start() {
    if (connection_) return true;
    const auto deadline = common::Deadline::in_ms(deadline_.call_ms(accessibility_timeout_limit_ms));
    const auto left_ms = [deadline] { return deadline.left_ms(0, accessibility_timeout_limit_ms); };
    // The launcher names the bus; it is never started here.
    const auto address = buses_.accessibility_bus_address(left_ms());
    if (!address) return false;
    const std::uint64_t session = buses_.session_bus_connections();
    auto greeted = greeted_connection(*address, left_ms(), filter, this);
    if (!greeted.value) return false;
    connection_ = std::move(*greeted.value);
    session_connection_ = session;
    access_ = BusAccess{connection_.get(), accessibility_timeout_limit_ms, &deadline_};
    subscribe();
    return true;
}

// The bus is asked for the events' signals before any call goes out, so
// that the first request's calls are answered after them.
void AccessibilityRuntime::subscribe() {
    for (const EventSubscription& event : followed_events(follow_activation_)) {
        // With no error argument libdbus does not wait for the bus to answer, so subscribing costs
        // no round trip.
        dbus_bus_add_match(connection_.get(), event.rule, nullptr);
        register_event(connection_.get(), event.event);
    }
}

void AccessibilityRuntime::stop() {
    if (connection_) {
        // Removal needs the same function and data pointer that were installed; afterwards no
        // dispatch can reach this object.
        dbus_connection_remove_filter(connection_.get(), filter, this);
        connection_.reset();
    }
    // This also drops a timeout chosen through set_call_timeout: the limit applies again.
    access_ = BusAccess{nullptr, accessibility_timeout_limit_ms, &deadline_};
    focus_.clear();
    frames_.clear();
}

void AccessibilityRuntime::take_events() {
    DBusConnection* connection = connection_.get();
    if (!connection) return;
    for (int read = 0; read < event_messages_limit; ++read) {
        // Dispatching comes before polling because messages may already be queued in memory, read
        // while a call awaited its reply, with nothing left on the descriptor.
        while (dbus_connection_dispatch(connection) == DBUS_DISPATCH_DATA_REMAINS) {
        }
        if (!readable(descriptor()) || !dbus_connection_read_write(connection, 0)) break;
    }
    focus_.take_events();
    frames_.take_events();
}

int AccessibilityRuntime::descriptor() const {
    int fd = -1;
    if (!connection_ || !dbus_connection_get_unix_fd(connection_.get(), &fd)) return -1;
    return fd;
}

void AccessibilityRuntime::set_call_timeout(int milliseconds) {
    // Zero and negative values become 1, since libdbus reads -1 as its own default timeout.
    access_.timeout_ms = std::clamp(milliseconds, 1, accessibility_timeout_limit_ms);
}

DBusHandlerResult AccessibilityRuntime::filter(DBusConnection*, DBusMessage* message, void* data) {
    auto* runtime = static_cast<AccessibilityRuntime*>(data);
    const auto event = event_of(message);
    if (!event) return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
    if (event->kind == AccessibilityEvent::Kind::focus) {
        runtime->focus_.arrived(event->source, event->on);
    } else if (runtime->follow_activation_) {
        runtime->frames_.arrived(event->source,
                                 event->on ? ActiveFrames::Change::activated : ActiveFrames::Change::deactivated);
    }
    // A recognised activation event is consumed even when activation is not followed.
    return DBUS_HANDLER_RESULT_HANDLED;
}

}  // namespace foveal::platform::linux_desktop
