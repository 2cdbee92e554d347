// Writes what the accessibility bus names an object with, its connection and
// path ("(so)"), into a message a test builds.
#pragma once

#include <dbus/dbus.h>

namespace foveal::linux_test {

inline void append_object(DBusMessageIter& into, const char* bus_name, const char* path) {
    DBusMessageIter pair;
    dbus_message_iter_open_container(&into, DBUS_TYPE_STRUCT, nullptr, &pair);
    dbus_message_iter_append_basic(&pair, DBUS_TYPE_STRING, &bus_name);
    dbus_message_iter_append_basic(&pair, DBUS_TYPE_OBJECT_PATH, &path);
    dbus_message_iter_close_container(&into, &pair);
}

}  // namespace foveal::linux_test
