// Reading the accessibility bus's object tree: an object's states, name,
// role, parent, children, interfaces and attributes, and the toolkit's own
// search over it, each one call on foveal's own connection to the bus,
// bounded so that a broken or huge tree costs a bounded number of calls.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <dbus/dbus.h>

#include "platform/linux/atspi/messages.h"
#include "platform/linux/clock/request_deadline.h"
#include "platform/linux/clock/time_limits.h"
#include "platform/linux/clock/timed.h"

namespace foveal::platform::linux_desktop {

// The path of every application's own object; a window is a child of it.
inline constexpr std::string_view root_path = "/org/a11y/atspi/accessible/root";
// What an object's parent is when it has none.
inline constexpr std::string_view null_path = "/org/a11y/atspi/null";
// Children read of one object, and ancestors walked up from one, at most.
inline constexpr std::size_t child_limit = 512;
inline constexpr int ancestor_limit = 64;

// The accessibility bus as the readers see it: the connection (null while
// the runtime is not started), how long one call may wait, and the deadline
// of the request under way, which every call is held to as well.
struct BusAccess {
    DBusConnection* connection = nullptr;
    int timeout_ms = accessibility_timeout_limit_ms;
    const RequestDeadline* deadline = nullptr;

    // How long the next call may wait: its bound, cut to what is left of the
    // request.
    int call_ms() const { return call_ms(timeout_ms); }
    int call_ms(int bound_ms) const { return deadline ? deadline->call_ms(bound_ms) : bound_ms; }
    // The request's deadline has passed: no call is made any more.
    bool out_of_time() const { return deadline && deadline->passed(); }
    // A deadline no later than the request's.
    common::Deadline bound(common::Deadline until) const { return deadline ? deadline->bound(until) : until; }
    // `bound_ms` from now, cut to the request's end.
    common::Deadline within(int bound_ms) const { return bound(common::Deadline::in_ms(bound_ms)); }
};

// One call, awaited within the bus's timeout: its reply when it was
// answered, null otherwise, and whether it went unanswered for the whole
// timeout.
struct Answer {
    MessageHandle reply;
    bool timed_out = false;
};
Answer ask(const BusAccess& bus, MessageHandle call);

// Nothing, in each, when the call failed or the reply has another shape.
// The parent; an empty ObjectPath when the object has none.
std::optional<ObjectPath> parent_of(const BusAccess& bus, const ObjectPath& object);
// The children, in one call, as many as the limit allows.
std::optional<std::vector<ObjectPath>> children_of(const BusAccess& bus, const ObjectPath& object);
// The object's own attributes (`interface` Accessible), or its document's
// (`interface` Document).
std::optional<StringPairs> attributes_of(const BusAccess& bus, const ObjectPath& object, const char* interface);

inline constexpr const char* accessible_interface_name = "org.a11y.atspi.Accessible";
inline constexpr const char* collection_interface_name = "org.a11y.atspi.Collection";
inline constexpr const char* document_interface_name = "org.a11y.atspi.Document";
inline constexpr const char* text_interface_name = "org.a11y.atspi.Text";

// What a toolkit's search looks for: objects holding all these states, or
// offering all these interfaces (by the short names the search takes,
// "document").
struct MatchRule {
    std::uint64_t states = 0;
    std::vector<std::string> interfaces;
};
// The call that asks for the first object (in tree order) under `root`
// that matches.
MessageHandle first_match_call(const ObjectPath& root, const MatchRule& rule);

// The first descendant matching the rule, asked of the toolkit in one call:
// nothing when the call failed, an empty ObjectPath when nothing matched. A
// search still running in the toolkit when the call's time ran out says so.
Timed<ObjectPath> first_match(const BusAccess& bus, const ObjectPath& root, const MatchRule& rule);

}  // namespace foveal::platform::linux_desktop
