#include "platform/linux/atspi/accessibility_events.h"

#include <cstring>
#include <iterator>

namespace foveal::platform::linux_desktop {
namespace {

constexpr const char* object_events = "org.a11y.atspi.Event.Object";
constexpr const char* window_events = "org.a11y.atspi.Event.Window";

constexpr EventSubscription focus_events[] = {
    {"object:state-changed:focused",
     "type='signal',interface='org.a11y.atspi.Event.Object',member='StateChanged',arg0='focused'"},
};
constexpr EventSubscription activation_events[] = {
    {"window:activate", "type='signal',interface='org.a11y.atspi.Event.Window',member='Activate'"},
    {"window:deactivate", "type='signal',interface='org.a11y.atspi.Event.Window',member='Deactivate'"},
    {"object:state-changed:active",
     "type='signal',interface='org.a11y.atspi.Event.Object',member='StateChanged',arg0='active'"},
};

// The event's detail and first number: (s, i, ...) in every version of the
// event's body.
bool detail_of(DBusMessage* message, const char*& detail, dbus_int32_t& number) {
    DBusMessageIter iter;
    if (!dbus_message_iter_init(message, &iter) || dbus_message_iter_get_arg_type(&iter) != DBUS_TYPE_STRING)
        return false;
    dbus_message_iter_get_basic(&iter, &detail);
    if (!dbus_message_iter_next(&iter) || dbus_message_iter_get_arg_type(&iter) != DBUS_TYPE_INT32) return false;
    dbus_message_iter_get_basic(&iter, &number);
    return detail != nullptr;
}

}  // namespace

std::vector<EventSubscription> followed_events(bool activation) {
    std::vector<EventSubscription> events(std::begin(focus_events), std::end(focus_events));
    if (activation) events.insert(events.end(), std::begin(activation_events), std::end(activation_events));
    return events;
}

std::optional<AccessibilityEvent> event_of(DBusMessage* message) {
    if (!message || dbus_message_get_type(message) != DBUS_MESSAGE_TYPE_SIGNAL) return std::nullopt;
    const char* sender = dbus_message_get_sender(message);
    const char* path = dbus_message_get_path(message);
    if (!sender || !path || !*sender) return std::nullopt;
    AccessibilityEvent event;
    event.source = ObjectPath{sender, path};
    if (dbus_message_is_signal(message, window_events, "Activate") ||
        dbus_message_is_signal(message, window_events, "Deactivate")) {
        event.kind = AccessibilityEvent::Kind::activation;
        event.on = dbus_message_is_signal(message, window_events, "Activate");
        return event;
    }
    if (!dbus_message_is_signal(message, object_events, "StateChanged")) return std::nullopt;
    const char* detail = nullptr;
    dbus_int32_t number = 0;
    if (!detail_of(message, detail, number)) return std::nullopt;
    if (std::strcmp(detail, "focused") == 0) event.kind = AccessibilityEvent::Kind::focus;
    else if (std::strcmp(detail, "active") == 0) event.kind = AccessibilityEvent::Kind::activation;
    else return std::nullopt;
    event.on = number != 0;
    return event;
}

}  // namespace foveal::platform::linux_desktop
