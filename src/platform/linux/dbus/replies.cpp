/*
 * Reads typed values out of D-Bus messages, giving a plain C++ value or nothing. The readers place
 * an iterator through first_argument, array_argument or boxed_argument, which check the kind of
 * message and the type, and then copy the value out, so a result outlives its message. A wrong
 * kind or type gives nullopt, while an empty string or list counts as a value.
 */
#include "platform/linux/dbus/replies.h"

#include <type_traits>

#include "common/utf.h"

namespace foveal::platform::linux_desktop {
namespace {

// An error message has arguments too, usually its text; without this check string_in would return
// that text as if it were the answer.
bool carries_values(DBusMessage* message) {
    if (!message) return false;
    const int type = dbus_message_get_type(message);
    return type == DBUS_MESSAGE_TYPE_METHOD_RETURN || type == DBUS_MESSAGE_TYPE_SIGNAL ||
           type == DBUS_MESSAGE_TYPE_METHOD_CALL;
}

// A plain value at `iter`, read as `T` (a number, or a string as text).
template <typename T, typename Wire>
T basic_at(DBusMessageIter& iter) {
    // Wire must be the C type libdbus writes for the argument. A dbus_bool_t is 32 bits wide, so
    // reading a Boolean straight into a bool could write past it. Callers check the argument's
    // type first.
    Wire value{};
    dbus_message_iter_get_basic(&iter, &value);
    if constexpr (std::is_same_v<T, std::string>) {
        // The pointer belongs to the message, hence the copy.
        return std::string(value ? value : "");
    } else if constexpr (std::is_same_v<T, bool>) {
        return value != FALSE;
    } else {
        return static_cast<T>(value);
    }
}

template <typename T, typename Wire>
std::optional<T> basic_in(DBusMessage* message, int type) {
    DBusMessageIter iter;
    if (!first_argument(message, type, iter)) return std::nullopt;
    return basic_at<T, Wire>(iter);
}

template <typename T, typename Wire>
std::optional<T> boxed_basic_in(DBusMessage* message, int type) {
    DBusMessageIter value;
    if (!boxed_argument(message, type, value)) return std::nullopt;
    return basic_at<T, Wire>(value);
}

std::string text_at(DBusMessageIter& iter, std::size_t limit) {
    const char* text = nullptr;
    dbus_message_iter_get_basic(&iter, &text);
    if (!text) return {};
    if (limit == whole_string) return std::string(text);
    return std::string(common::whole_character_prefix(text, limit));
}

}  // namespace

bool first_argument(DBusMessage* message, int type, DBusMessageIter& iter) {
    // The iterator's init also returns false for a message without arguments, so an empty reply
    // ends here like a null one.
    if (!carries_values(message) || !dbus_message_iter_init(message, &iter)) return false;
    return dbus_message_iter_get_arg_type(&iter) == type;
}

bool array_argument(DBusMessage* message, int element, DBusMessageIter& items) {
    DBusMessageIter iter;
    // The element type is compared even when the array has no items: an empty array of numbers is
    // refused where strings were asked for, not taken as an empty list.
    if (!first_argument(message, DBUS_TYPE_ARRAY, iter) || dbus_message_iter_get_element_type(&iter) != element)
        return false;
    dbus_message_iter_recurse(&iter, &items);
    return true;
}

bool boxed_argument(DBusMessage* message, int type, DBusMessageIter& value) {
    DBusMessageIter iter;
    if (!first_argument(message, DBUS_TYPE_VARIANT, iter)) return false;
    // The type is tested one level down: a variant holding a Boolean passes for DBUS_TYPE_BOOLEAN,
    // while a bare Boolean already failed the check above.
    dbus_message_iter_recurse(&iter, &value);
    return dbus_message_iter_get_arg_type(&value) == type;
}

std::optional<bool> boolean_in(DBusMessage* message) { return basic_in<bool, dbus_bool_t>(message, DBUS_TYPE_BOOLEAN); }

std::optional<std::uint32_t> number_in(DBusMessage* message) {
    return basic_in<std::uint32_t, dbus_uint32_t>(message, DBUS_TYPE_UINT32);
}

std::optional<std::int32_t> integer_in(DBusMessage* message) {
    return basic_in<std::int32_t, dbus_int32_t>(message, DBUS_TYPE_INT32);
}

std::optional<std::string> string_in(DBusMessage* message, std::size_t limit) {
    DBusMessageIter iter;
    if (!first_argument(message, DBUS_TYPE_STRING, iter)) return std::nullopt;
    return text_at(iter, limit);
}

std::optional<std::string> object_path_in(DBusMessage* message) {
    // An object path is read as a char pointer like a string, but has its own type code, so
    // string_in would refuse it.
    return basic_in<std::string, const char*>(message, DBUS_TYPE_OBJECT_PATH);
}

std::optional<std::pair<std::int32_t, std::int32_t>> integer_pair_in(DBusMessage* message) {
    DBusMessageIter iter;
    if (!first_argument(message, DBUS_TYPE_INT32, iter)) return std::nullopt;
    // Read before the iterator moves on. Arguments 3 and 4 give {3, 4}; 3 alone, or 3 followed by
    // a string, gives nullopt. Anything after the second is not looked at.
    const auto first = basic_at<std::int32_t, dbus_int32_t>(iter);
    if (!dbus_message_iter_next(&iter) || dbus_message_iter_get_arg_type(&iter) != DBUS_TYPE_INT32) return std::nullopt;
    return std::pair<std::int32_t, std::int32_t>{first, basic_at<std::int32_t, dbus_int32_t>(iter)};
}

std::optional<std::vector<std::string>> strings_in(DBusMessage* message) {
    DBusMessageIter items;
    if (!array_argument(message, DBUS_TYPE_STRING, items)) return std::nullopt;
    std::vector<std::string> strings;
    // Past the last item the iterator reports DBUS_TYPE_INVALID, which ends the loop; an empty
    // array ends it at once and gives an empty vector.
    while (dbus_message_iter_get_arg_type(&items) == DBUS_TYPE_STRING) {
        strings.push_back(basic_at<std::string, const char*>(items));
        dbus_message_iter_next(&items);
    }
    return strings;
}

std::optional<StringPairs> string_pairs_in(DBusMessage* message) {
    DBusMessageIter items;
    if (!array_argument(message, DBUS_TYPE_DICT_ENTRY, items)) return std::nullopt;
    StringPairs pairs;
    while (dbus_message_iter_get_arg_type(&items) == DBUS_TYPE_DICT_ENTRY) {
        DBusMessageIter entry;
        dbus_message_iter_recurse(&items, &entry);
        // The array check saw only that the items are dictionary entries, so key and value types
        // are checked here for each one. A single value that is not a string makes the whole
        // result nullopt, dropping the pairs already read.
        if (dbus_message_iter_get_arg_type(&entry) != DBUS_TYPE_STRING) return std::nullopt;
        auto key = basic_at<std::string, const char*>(entry);
        if (!dbus_message_iter_next(&entry) || dbus_message_iter_get_arg_type(&entry) != DBUS_TYPE_STRING)
            return std::nullopt;
        // Pairs are appended as they come, so a repeated key appears twice.
        pairs.emplace_back(std::move(key), basic_at<std::string, const char*>(entry));
        dbus_message_iter_next(&items);
    }
    return pairs;
}

std::optional<bool> boolean_property_in(DBusMessage* message) {
    return boxed_basic_in<bool, dbus_bool_t>(message, DBUS_TYPE_BOOLEAN);
}

std::optional<std::int32_t> integer_property_in(DBusMessage* message) {
    return boxed_basic_in<std::int32_t, dbus_int32_t>(message, DBUS_TYPE_INT32);
}

std::optional<std::string> string_property_in(DBusMessage* message, std::size_t limit) {
    DBusMessageIter value;
    // Here nullopt means no variant, or one holding another type; a property set to an empty
    // string comes back as an empty string.
    if (!boxed_argument(message, DBUS_TYPE_STRING, value)) return std::nullopt;
    return text_at(value, limit);
}

}  // namespace foveal::platform::linux_desktop
