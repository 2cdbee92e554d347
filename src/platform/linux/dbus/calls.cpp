/*
 * Turns a Call into a libdbus method-call message. The names and the path are validated first,
 * then the message is created and its arguments are appended in order through one iterator, with
 * the variant's alternative choosing each D-Bus type. A failed check or append gives null, not a
 * half-built message.
 */
#include "platform/linux/dbus/calls.h"

namespace foveal::platform::linux_desktop {
namespace {

bool append_string(DBusMessageIter& iter, const std::string& text) {
    if (!dbus_validate_utf8(text.c_str(), nullptr)) return false;
    const char* value = text.c_str();
    return dbus_message_iter_append_basic(&iter, DBUS_TYPE_STRING, &value);
}

bool append(DBusMessageIter& iter, const CallArgument& argument) {
    if (const auto* text = std::get_if<std::string>(&argument)) return append_string(iter, *text);
    if (const auto* number = std::get_if<std::uint32_t>(&argument)) {
        const dbus_uint32_t value = *number;
        return dbus_message_iter_append_basic(&iter, DBUS_TYPE_UINT32, &value);
    }
    if (const auto* number = std::get_if<std::int32_t>(&argument)) {
        const dbus_int32_t value = *number;
        return dbus_message_iter_append_basic(&iter, DBUS_TYPE_INT32, &value);
    }
    // The one alternative left. An empty list still goes out as an array, with its element type
    // and no items.
    const auto& list = std::get<StringList>(argument);
    DBusMessageIter items;
    if (!dbus_message_iter_open_container(&iter, DBUS_TYPE_ARRAY, DBUS_TYPE_STRING_AS_STRING, &items)) return false;
    for (const std::string& text : list) {
        if (!append_string(items, text)) {
            // libdbus wants an opened container closed or abandoned before the message is dropped;
            // a list that stops halfway is abandoned.
            dbus_message_iter_abandon_container(&iter, &items);
            return false;
        }
    }
    return dbus_message_iter_close_container(&iter, &items);
}

}  // namespace

MessageHandle call_message(const Call& call) {
    // libdbus treats a malformed name or path given to dbus_message_new_method_call as a caller's
    // error, so each is checked beforehand.
    if (!dbus_validate_bus_name(call.service.c_str(), nullptr) || !dbus_validate_path(call.path.c_str(), nullptr) ||
        !dbus_validate_interface(call.interface.c_str(), nullptr) ||
        !dbus_validate_member(call.method.c_str(), nullptr))
        return nullptr;
    MessageHandle message(dbus_message_new_method_call(call.service.c_str(), call.path.c_str(), call.interface.c_str(),
                                                       call.method.c_str()));
    if (!message) return nullptr;
    // Otherwise the bus would start an activatable service to deliver the call. With this off it
    // answers with an error, which Outcome::not_running recognises.
    dbus_message_set_auto_start(message.get(), FALSE);
    DBusMessageIter iter;
    dbus_message_iter_init_append(message.get(), &iter);
    for (const CallArgument& argument : call.arguments)
        if (!append(iter, argument)) return nullptr;
    return message;
}

}  // namespace foveal::platform::linux_desktop
