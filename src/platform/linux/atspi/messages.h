// The AT-SPI message format as foveal speaks it: objects on the
// accessibility bus, the method calls made of them, and what their replies
// carry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <dbus/dbus.h>

#include "platform/linux/dbus/call_batch.h"
#include "platform/linux/dbus/calls.h"
#include "platform/linux/dbus/replies.h"

namespace foveal::platform::linux_desktop {

// What this process has asked on the accessibility bus so far. What a
// request costs the applications it asks is told by these two figures.
const CallTally& call_tally();

// A batch of calls on the accessibility bus, counted in `call_tally()`.
class AccessibilityCalls final : public CallBatch {
public:
    AccessibilityCalls();
};

// An object on the accessibility bus: its application's connection name and
// its path.
struct ObjectPath {
    std::string bus_name;
    std::string path;
    bool operator==(const ObjectPath&) const = default;
};

// A call of `method` on `interface` of an object, built as every call is
// (dbus/calls.h): with typed arguments (a property's interface and name,
// offsets in a text), never starting anything.
MessageHandle method_call(const ObjectPath& object, const char* interface, const char* method,
                          std::vector<CallArgument> arguments = {});
MessageHandle accessible_call(const ObjectPath& object, const char* method);
// An accessible object's property, through org.freedesktop.DBus.Properties;
// by default of the Accessible interface.
MessageHandle property_call(const ObjectPath& object, const char* property);
MessageHandle property_call(const ObjectPath& object, const char* interface, const char* property);
// The message bus's own record of which process owns a connection.
MessageHandle process_id_call(const std::string& connection);

// What the replies of the accessibility calls carry in AT-SPI's own shapes;
// nothing for a reply of another shape. Plain values (GetRole's and
// GetConnectionUnixProcessID's u, GetText's s, GetInterfaces' as,
// GetAttributes' a{ss}, names and offsets as properties) are read by the
// bus's own readers (dbus/replies.h).
//   GetChildren: a(so), each child as (connection name, path)
std::optional<std::vector<ObjectPath>> children_in(DBusMessage* reply);
//   GetState: au, the state bits (AtspiStateType numbers) in two words
std::optional<std::uint64_t> states_in(DBusMessage* reply);
// The most kept of an accessible name. A window's (its title): 64 KiB, as
// much as an X window's title is read; a title is reported to 4096
// characters, which that holds unless they average more than 16 bytes. An
// application's, kept for each connection the registry lists: 16 KiB, 4096
// characters of the longest UTF-8 encoding.
inline constexpr std::size_t window_name_limit = 64 * 1024;
inline constexpr std::size_t application_name_limit = 16 * 1024;
//   an object property (an object's Parent): v((so))
std::optional<ObjectPath> object_property_in(DBusMessage* reply);

// One object of an application's cache (org.a11y.atspi.Cache GetItems):
// what toolkits that keep one (GTK 4, Qt) hand out in one call about every
// object they have made accessible so far.
struct CacheItem {
    ObjectPath object;
    ObjectPath parent;
    std::uint32_t role = 0;
    std::uint64_t states = 0;
};
//   GetItems: a((so)(so)(so)iiassusau), or the older a((so)(so)(so)a(so)assusau);
//   at most `limit` items are taken
std::optional<std::vector<CacheItem>> cache_items_in(DBusMessage* reply, std::size_t limit);

inline bool has_state_bit(std::uint64_t states, int state) {
    return state >= 0 && state < 64 && (states >> state) & 1u;
}

}  // namespace foveal::platform::linux_desktop
