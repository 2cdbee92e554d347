#include "platform/linux/atspi/messages.h"

#include <cstring>
#include <type_traits>

#include "common/utf.h"

namespace foveal::platform::linux_desktop {

namespace {

CallTally tally;

}  // namespace

const CallTally& call_tally() { return tally; }

AccessibilityCalls::AccessibilityCalls() : CallBatch(&tally) {}
namespace {

constexpr const char* accessible_interface = "org.a11y.atspi.Accessible";

// The reply's first argument, when the reply is a method return whose
// arguments start with that type.
bool first_argument(DBusMessage* reply, int type, DBusMessageIter& iter) {
    if (!reply || dbus_message_get_type(reply) != DBUS_MESSAGE_TYPE_METHOD_RETURN) return false;
    if (!dbus_message_iter_init(reply, &iter)) return false;
    return dbus_message_iter_get_arg_type(&iter) == type;
}

}  // namespace

MessageHandle method_call(const ObjectPath& object, const char* interface, const char* method) {
    if (object.bus_name.empty() || !dbus_validate_path(object.path.c_str(), nullptr)) return nullptr;
    if (!dbus_validate_bus_name(object.bus_name.c_str(), nullptr)) return nullptr;
    return MessageHandle(dbus_message_new_method_call(object.bus_name.c_str(), object.path.c_str(), interface, method));
}

MessageHandle accessible_call(const ObjectPath& object, const char* method) {
    return method_call(object, accessible_interface, method);
}

MessageHandle method_call(const ObjectPath& object, const char* interface, const char* method,
                          std::initializer_list<const char*> arguments) {
    MessageHandle call = method_call(object, interface, method);
    if (!call) return nullptr;
    for (const char* argument : arguments) {
        if (!argument || !dbus_validate_utf8(argument, nullptr)) return nullptr;
        if (!dbus_message_append_args(call.get(), DBUS_TYPE_STRING, &argument, DBUS_TYPE_INVALID)) return nullptr;
    }
    return call;
}

MessageHandle method_call(const ObjectPath& object, const char* interface, const char* method,
                          std::initializer_list<std::int32_t> arguments) {
    MessageHandle call = method_call(object, interface, method);
    if (!call) return nullptr;
    for (const std::int32_t argument : arguments) {
        const dbus_int32_t value = argument;
        if (!dbus_message_append_args(call.get(), DBUS_TYPE_INT32, &value, DBUS_TYPE_INVALID)) return nullptr;
    }
    return call;
}

MessageHandle property_call(const ObjectPath& object, const char* property) {
    return property_call(object, accessible_interface, property);
}

MessageHandle property_call(const ObjectPath& object, const char* interface, const char* property) {
    return method_call(object, DBUS_INTERFACE_PROPERTIES, "Get", {interface, property});
}

MessageHandle process_id_call(const std::string& connection) {
    return method_call({DBUS_SERVICE_DBUS, DBUS_PATH_DBUS}, DBUS_INTERFACE_DBUS, "GetConnectionUnixProcessID",
                       {connection.c_str()});
}

namespace {

// An object as the protocol names it, (so): its connection and its path.
std::optional<ObjectPath> object_at(DBusMessageIter& field) {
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
    return ObjectPath{name ? name : "", path ? path : ""};
}

// A set of states, au: the bits in (up to) two words.
std::uint64_t states_at(DBusMessageIter& field) {
    DBusMessageIter words;
    dbus_message_iter_recurse(&field, &words);
    std::uint64_t states = 0;
    for (int word = 0; word < 2 && dbus_message_iter_get_arg_type(&words) == DBUS_TYPE_UINT32; ++word) {
        dbus_uint32_t bits = 0;
        dbus_message_iter_get_basic(&words, &bits);
        states |= static_cast<std::uint64_t>(bits) << (32 * word);
        dbus_message_iter_next(&words);
    }
    return states;
}

// The reply's first argument when it is an array of `element` type; `items`
// is then at its first item.
bool array_in(DBusMessage* reply, int element, DBusMessageIter& items) {
    DBusMessageIter iter;
    if (!first_argument(reply, DBUS_TYPE_ARRAY, iter) || dbus_message_iter_get_element_type(&iter) != element)
        return false;
    dbus_message_iter_recurse(&iter, &items);
    return true;
}

// The value in the reply's first argument when it is a variant holding
// `type` (a property read through Properties.Get).
bool boxed_in(DBusMessage* reply, int type, DBusMessageIter& value) {
    DBusMessageIter iter;
    if (!first_argument(reply, DBUS_TYPE_VARIANT, iter)) return false;
    dbus_message_iter_recurse(&iter, &value);
    return dbus_message_iter_get_arg_type(&value) == type;
}

// A plain value at `iter`, read as `T` (a number, or a string as text).
template <typename T, typename Wire>
T basic_at(DBusMessageIter& iter) {
    Wire value{};
    dbus_message_iter_get_basic(&iter, &value);
    if constexpr (std::is_same_v<T, std::string>) {
        return std::string(value ? value : "");
    } else {
        return static_cast<T>(value);
    }
}

template <typename T, typename Wire>
std::optional<T> basic_in(DBusMessage* reply, int type) {
    DBusMessageIter iter;
    if (!first_argument(reply, type, iter)) return std::nullopt;
    return basic_at<T, Wire>(iter);
}

template <typename T, typename Wire>
std::optional<T> boxed_basic_in(DBusMessage* reply, int type) {
    DBusMessageIter value;
    if (!boxed_in(reply, type, value)) return std::nullopt;
    return basic_at<T, Wire>(value);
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
            item.role = basic_at<std::uint32_t, dbus_uint32_t>(field);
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
    if (!array_in(reply, DBUS_TYPE_STRUCT, items)) return std::nullopt;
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

std::optional<std::uint32_t> number_in(DBusMessage* reply) {
    return basic_in<std::uint32_t, dbus_uint32_t>(reply, DBUS_TYPE_UINT32);
}

std::optional<std::int32_t> integer_in(DBusMessage* reply) {
    return basic_in<std::int32_t, dbus_int32_t>(reply, DBUS_TYPE_INT32);
}

std::optional<std::string> string_in(DBusMessage* reply) {
    return basic_in<std::string, const char*>(reply, DBUS_TYPE_STRING);
}

std::optional<std::string> string_property_in(DBusMessage* reply) {
    return boxed_basic_in<std::string, const char*>(reply, DBUS_TYPE_STRING);
}

std::optional<std::string> string_property_in(DBusMessage* reply, std::size_t limit) {
    DBusMessageIter value;
    if (!boxed_in(reply, DBUS_TYPE_STRING, value)) return std::nullopt;
    const char* text = nullptr;
    dbus_message_iter_get_basic(&value, &text);
    if (!text) return std::string();
    return std::string(common::whole_character_prefix(text, limit));
}

std::optional<std::int32_t> integer_property_in(DBusMessage* reply) {
    return boxed_basic_in<std::int32_t, dbus_int32_t>(reply, DBUS_TYPE_INT32);
}

std::optional<ObjectPath> object_property_in(DBusMessage* reply) {
    DBusMessageIter value;
    if (!boxed_in(reply, DBUS_TYPE_STRUCT, value)) return std::nullopt;
    return object_at(value);
}

std::optional<std::pair<std::int32_t, std::int32_t>> integer_pair_in(DBusMessage* reply) {
    DBusMessageIter iter;
    if (!first_argument(reply, DBUS_TYPE_INT32, iter)) return std::nullopt;
    const auto first = basic_at<std::int32_t, dbus_int32_t>(iter);
    if (!dbus_message_iter_next(&iter) || dbus_message_iter_get_arg_type(&iter) != DBUS_TYPE_INT32) return std::nullopt;
    return std::pair<std::int32_t, std::int32_t>{first, basic_at<std::int32_t, dbus_int32_t>(iter)};
}

std::optional<std::vector<std::string>> strings_in(DBusMessage* reply) {
    DBusMessageIter items;
    if (!array_in(reply, DBUS_TYPE_STRING, items)) return std::nullopt;
    std::vector<std::string> strings;
    while (dbus_message_iter_get_arg_type(&items) == DBUS_TYPE_STRING) {
        strings.push_back(basic_at<std::string, const char*>(items));
        dbus_message_iter_next(&items);
    }
    return strings;
}

std::optional<StringPairs> string_pairs_in(DBusMessage* reply) {
    DBusMessageIter items;
    if (!array_in(reply, DBUS_TYPE_DICT_ENTRY, items)) return std::nullopt;
    StringPairs pairs;
    while (dbus_message_iter_get_arg_type(&items) == DBUS_TYPE_DICT_ENTRY) {
        DBusMessageIter entry;
        dbus_message_iter_recurse(&items, &entry);
        if (dbus_message_iter_get_arg_type(&entry) != DBUS_TYPE_STRING) return std::nullopt;
        auto key = basic_at<std::string, const char*>(entry);
        if (!dbus_message_iter_next(&entry) || dbus_message_iter_get_arg_type(&entry) != DBUS_TYPE_STRING)
            return std::nullopt;
        pairs.emplace_back(std::move(key), basic_at<std::string, const char*>(entry));
        dbus_message_iter_next(&items);
    }
    return pairs;
}

std::optional<std::vector<CacheItem>> cache_items_in(DBusMessage* reply, std::size_t limit) {
    DBusMessageIter items;
    if (!array_in(reply, DBUS_TYPE_STRUCT, items)) return std::nullopt;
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
