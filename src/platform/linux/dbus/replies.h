// What replies and signals carry, read once for every bus foveal speaks to,
// by one rule: an error (whose argument is its text) holds nothing, and
// neither does a value of another
// type than the one asked for; an empty string is an empty string, and a
// caller for which empty means absent says so. A string may be cut to a
// limit, back to a whole UTF-8 character: the bus hands a string over whole,
// and a name kept or compared need not be longer than what is ever reported.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <dbus/dbus.h>

namespace foveal::platform::linux_desktop {

inline constexpr std::size_t whole_string = std::numeric_limits<std::size_t>::max();

// The message's first argument, when the message carries values and its
// first is of `type`; `iter` is then at it.
bool first_argument(DBusMessage* message, int type, DBusMessageIter& iter);
// The value inside the first argument when it is a variant holding `type`
// (a property read through Properties.Get).
bool boxed_argument(DBusMessage* message, int type, DBusMessageIter& value);
// The first argument when it is an array of `element` type; `items` is then
// at its first item.
bool array_argument(DBusMessage* message, int element, DBusMessageIter& items);

// The first argument as:
std::optional<bool> boolean_in(DBusMessage* message);                                          // b
std::optional<std::uint32_t> number_in(DBusMessage* message);                                  // u
std::optional<std::int32_t> integer_in(DBusMessage* message);                                  // i
std::optional<std::string> string_in(DBusMessage* message, std::size_t limit = whole_string);  // s
std::optional<std::string> object_path_in(DBusMessage* message);                               // o
std::optional<std::pair<std::int32_t, std::int32_t>> integer_pair_in(DBusMessage* message);    // ii
std::optional<std::vector<std::string>> strings_in(DBusMessage* message);                      // as
// a{ss}, in the order sent
using StringPairs = std::vector<std::pair<std::string, std::string>>;
std::optional<StringPairs> string_pairs_in(DBusMessage* message);
// A property's value, read through org.freedesktop.DBus.Properties.Get:
std::optional<bool> boolean_property_in(DBusMessage* message);                                          // v(b)
std::optional<std::int32_t> integer_property_in(DBusMessage* message);                                  // v(i)
std::optional<std::string> string_property_in(DBusMessage* message, std::size_t limit = whole_string);  // v(s)

// Boolean properties in a dictionary of properties (GetAll's reply; the
// second argument of PropertiesChanged), each passed to `found`, and (for
// PropertiesChanged) the names it says changed without their values, passed
// with no value.
template <typename Found>
void read_boolean_properties(DBusMessage* message, Found found);

// Calls `found(name, value)` for each entry of the a{sv} the iterator points
// at that is named by a string, `value` inside the entry's variant (null
// where the entry holds none); answers how many entries there were, named
// or not.
template <typename Found>
std::size_t read_dictionary(DBusMessageIter* array, Found found) {
    if (dbus_message_iter_get_arg_type(array) != DBUS_TYPE_ARRAY) return 0;
    std::size_t count = 0;
    DBusMessageIter entries;
    dbus_message_iter_recurse(array, &entries);
    while (dbus_message_iter_get_arg_type(&entries) == DBUS_TYPE_DICT_ENTRY) {
        ++count;
        DBusMessageIter entry;
        dbus_message_iter_recurse(&entries, &entry);
        if (dbus_message_iter_get_arg_type(&entry) == DBUS_TYPE_STRING) {
            const char* name = nullptr;
            dbus_message_iter_get_basic(&entry, &name);
            dbus_message_iter_next(&entry);
            if (dbus_message_iter_get_arg_type(&entry) == DBUS_TYPE_VARIANT) {
                DBusMessageIter value;
                dbus_message_iter_recurse(&entry, &value);
                found(name, &value);
            } else {
                found(name, nullptr);
            }
        }
        dbus_message_iter_next(&entries);
    }
    return count;
}

// Calls `found(name, value)` for each entry of the a{sv} the iterator points
// at whose value is a Boolean, and `found(name, std::nullopt)` for the rest.
template <typename Found>
void read_property_dictionary(DBusMessageIter* array, Found found) {
    read_dictionary(array, [&](const char* name, DBusMessageIter* boxed) {
        std::optional<bool> value;
        if (boxed && dbus_message_iter_get_arg_type(boxed) == DBUS_TYPE_BOOLEAN) {
            dbus_bool_t flag = FALSE;
            dbus_message_iter_get_basic(boxed, &flag);
            value = flag != FALSE;
        }
        found(std::string(name), value);
    });
}

template <typename Found>
void read_boolean_properties(DBusMessage* message, Found found) {
    if (!message) return;
    DBusMessageIter arguments;
    if (!dbus_message_iter_init(message, &arguments)) return;
    // PropertiesChanged names the interface first.
    const bool changes = dbus_message_iter_get_arg_type(&arguments) == DBUS_TYPE_STRING;
    if (changes && !dbus_message_iter_next(&arguments)) return;
    read_property_dictionary(&arguments, found);
    if (!changes || !dbus_message_iter_next(&arguments)) return;
    if (dbus_message_iter_get_arg_type(&arguments) != DBUS_TYPE_ARRAY) return;
    DBusMessageIter names;
    dbus_message_iter_recurse(&arguments, &names);
    while (dbus_message_iter_get_arg_type(&names) == DBUS_TYPE_STRING) {
        const char* name = nullptr;
        dbus_message_iter_get_basic(&names, &name);
        found(std::string(name), std::optional<bool>());
        dbus_message_iter_next(&names);
    }
}

}  // namespace foveal::platform::linux_desktop
