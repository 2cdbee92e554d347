#include "platform/linux/atspi/messages.h"

#include <cstring>
#include <type_traits>

namespace foveal::platform::linux_desktop {

namespace {

// One tally for the whole process: each AccessibilityCalls hands its address to its base.
CallTally tally;

}  // namespace

// A reference to the live tally, not a snapshot; copy it to compare two moments.
const CallTally& call_tally() { return tally; }

AccessibilityCalls::AccessibilityCalls() : CallBatch(&tally) {}
namespace {

constexpr const char* accessible_interface = "org.a11y.atspi.Accessible";

}  // namespace

MessageHandle method_call(const ObjectPath& object, const char* interface, const char* method,
                          std::vector<CallArgument> arguments) {
    return call_message({object.bus_name, object.path, interface, method, std::move(arguments)});
}

MessageHandle accessible_call(const ObjectPath& object, const char* method) {
    return method_call(object, accessible_interface, method);
}

MessageHandle property_call(const ObjectPath& object, const char* property) {
    return property_call(object, accessible_interface, property);
}

MessageHandle property_call(const ObjectPath& object, const char* interface, const char* property) {
    return method_call(object, DBUS_INTERFACE_PROPERTIES, "Get", {std::string(interface), std::string(property)});
}

MessageHandle process_id_call(const std::string& connection) {
    return method_call({DBUS_SERVICE_DBUS, DBUS_PATH_DBUS}, DBUS_INTERFACE_DBUS, "GetConnectionUnixProcessID",
                       {connection});
}

namespace {

// An object as the protocol names it, (so): its connection and its path.
std::optional<ObjectPath> object_at(DBusMessageIter& field) {
    // The type is tested before descending, as libdbus can only recurse into a container.
    if (dbus_message_iter_get_arg_type(&field) != DBUS_TYPE_STRUCT) return std::nullopt;
    DBusMessageIter entry;
    dbus_message_iter_recurse(&field, &entry);
    const char* name = nullptr;
    const char* path = nullptr;
    if (dbus_message_iter_get_arg_type(&entry) != DBUS_TYPE_STRING) return std::nullopt;
    dbus_message_iter_get_basic(&entry, &name);
    if (!dbus_message_iter_next(&entry) || dbus_message_iter_get_arg_type(&entry) != DBUS_TYPE_OBJECT_PATH)
        return std::nullopt;
    dbus_message_iter_get_basic(&entry, &path);
    // libdbus lends pointers into the message; the strings built here are copies that outlive it.
    return ObjectPath{name ? name : "", path ? path : ""};
}

// A set of states, au: the bits in (up to) two words.
std::uint64_t states_at(DBusMessageIter& field) {
    DBusMessageIter words;
    dbus_message_iter_recurse(&field, &words);
    std::uint64_t states = 0;
    // An empty array gives 0, a single word fills the low half, and words past the second are
    // ignored.
    for (int word = 0; word < 2 && dbus_message_iter_get_arg_type(&words) == DBUS_TYPE_UINT32; ++word) {
        dbus_uint32_t bits = 0;
        dbus_message_iter_get_basic(&words, &bits);
        // The first word gives bits 0 to 31 and the second bits 32 to 63: words 2 and 1 give
        // 0x100000002. The cast must come before the shift, since shifting a 32-bit value by 32 is
        // undefined.
        states |= static_cast<std::uint64_t>(bits) << (32 * word);
        dbus_message_iter_next(&words);
    }
    return states;
}

// One item: the object, its application and its parent come first; the
// role is the one plain number after them, the states the last array of
// numbers. The fields between differ from one version of the format to the
// other and are passed over.
std::optional<CacheItem> item_at(DBusMessageIter& element) {
    DBusMessageIter field;
    dbus_message_iter_recurse(&element, &field);
    CacheItem item;
    const auto object = object_at(field);
    if (!object || !dbus_message_iter_next(&field) || !dbus_message_iter_next(&field)) return std::nullopt;
    const auto parent = object_at(field);
    if (!parent) return std::nullopt;
    item.object = *object;
    item.parent = *parent;
    bool role_seen = false;
    bool states_seen = false;
    while (dbus_message_iter_next(&field)) {
        const int type = dbus_message_iter_get_arg_type(&field);
        if (type == DBUS_TYPE_UINT32 && !role_seen) {
            dbus_uint32_t role = 0;
            dbus_message_iter_get_basic(&field, &role);
            item.role = role;
            role_seen = true;
        } else if (type == DBUS_TYPE_ARRAY && dbus_message_iter_get_element_type(&field) == DBUS_TYPE_UINT32) {
            item.states = states_at(field);
            states_seen = true;
        }
    }
    if (!role_seen || !states_seen) return std::nullopt;
    return item;
}

}  // namespace

std::optional<std::vector<ObjectPath>> children_in(DBusMessage* reply) {
    DBusMessageIter items;
    if (!array_argument(reply, DBUS_TYPE_STRUCT, items)) return std::nullopt;
    std::vector<ObjectPath> children;
    while (dbus_message_iter_get_arg_type(&items) == DBUS_TYPE_STRUCT) {
        auto child = object_at(items);
        if (!child) return std::nullopt;
        children.push_back(std::move(*child));
        dbus_message_iter_next(&items);
    }
    return children;
}

std::optional<std::uint64_t> states_in(DBusMessage* reply) {
    DBusMessageIter iter;
    if (!first_argument(reply, DBUS_TYPE_ARRAY, iter) || dbus_message_iter_get_element_type(&iter) != DBUS_TYPE_UINT32)
        return std::nullopt;
    return states_at(iter);
}

std::optional<ObjectPath> object_property_in(DBusMessage* reply) {
    DBusMessageIter value;
    if (!boxed_argument(reply, DBUS_TYPE_STRUCT, value)) return std::nullopt;
    return object_at(value);
}

std::optional<std::vector<CacheItem>> cache_items_in(DBusMessage* reply, std::size_t limit) {
    DBusMessageIter items;
    if (!array_argument(reply, DBUS_TYPE_STRUCT, items)) return std::nullopt;
    std::vector<CacheItem> found;
    while (dbus_message_iter_get_arg_type(&items) == DBUS_TYPE_STRUCT && found.size() < limit) {
        auto item = item_at(items);
        if (!item) return std::nullopt;
        found.push_back(std::move(*item));
        dbus_message_iter_next(&items);
    }
    return found;
}

}  // namespace foveal::platform::linux_desktop
