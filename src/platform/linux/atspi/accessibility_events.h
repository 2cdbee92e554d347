// The accessibility bus's events foveal follows, as they travel on the bus:
// which registry events to ask applications for, the match rule that brings
// each to foveal's connection, and what one signal says.
#pragma once

#include <optional>
#include <vector>

#include <dbus/dbus.h>

#include "platform/linux/atspi/messages.h"

namespace foveal::platform::linux_desktop {

struct EventSubscription {
    // The event's name as the registry and the toolkits know it.
    const char* event;
    // The bus's match rule for its signals.
    const char* rule;
};

// The focus moving, on every session; with `activation`, windows becoming
// active or inactive too (Wayland, where no window manager names the
// active window).
std::vector<EventSubscription> followed_events(bool activation);

struct AccessibilityEvent {
    enum class Kind { focus, activation };
    Kind kind = Kind::focus;
    ObjectPath source;  // the sender's connection and the object's path
    bool on = false;    // gained (focus) or activated; else lost
};

// What a signal on the accessibility bus says, when it is one of the events
// followed; nothing for any other message.
std::optional<AccessibilityEvent> event_of(DBusMessage* message);

}  // namespace foveal::platform::linux_desktop
