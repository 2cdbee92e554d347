/*
 * Finds a process's bus names in two rounds: the daemon lists all names, the caller's filter
 * narrows them, and the owners of the rest are asked for together. The reply readers check the
 * type before reading, so a null or unexpected reply gives an empty result instead of a misread
 * value.
 */
#include "platform/linux/bus_names.h"

#include <algorithm>

namespace glance::platform::linux_desktop {
namespace {

constexpr const char* daemon_name = "org.freedesktop.DBus";
constexpr const char* daemon_path = "/org/freedesktop/DBus";

}  // namespace

std::vector<std::string> well_known_names(DBusMessage* reply) {
    std::vector<std::string> names;
    DBusMessageIter arguments;
    if (!reply || !dbus_message_iter_init(reply, &arguments) ||
        dbus_message_iter_get_arg_type(&arguments) != DBUS_TYPE_ARRAY ||
        dbus_message_iter_get_element_type(&arguments) != DBUS_TYPE_STRING)
        return names;
    DBusMessageIter items;
    dbus_message_iter_recurse(&arguments, &items);
    // At the end of the array the type becomes invalid, which ends the loop; an empty array never
    // enters it.
    while (dbus_message_iter_get_arg_type(&items) == DBUS_TYPE_STRING) {
        const char* name = nullptr;
        dbus_message_iter_get_basic(&items, &name);
        if (name && *name && *name != ':') names.emplace_back(name);
        dbus_message_iter_next(&items);
    }
    return names;
}

std::optional<std::uint32_t> number_reply(DBusMessage* reply) {
    DBusMessageIter arguments;
    if (!reply || !dbus_message_iter_init(reply, &arguments) ||
        dbus_message_iter_get_arg_type(&arguments) != DBUS_TYPE_UINT32)
        return std::nullopt;
    dbus_uint32_t number = 0;
    dbus_message_iter_get_basic(&arguments, &number);
    return number;
}

std::vector<std::string> names_owned_by(BusLink& link, std::int32_t pid,
                                        const std::function<bool(const std::string&)>& wanted, int timeout_ms) {
    std::vector<std::string> owned;
    // Refusing a pid of zero or less also keeps the unsigned cast below honest: -1 would become
    // 4294967295.
    if (pid <= 0 || timeout_ms <= 0 || !link.connected(timeout_ms)) return owned;
    std::vector<std::string> candidates;
    {
        BusCalls list;
        const auto index = list.send(link, {daemon_name, daemon_path, daemon_name, "ListNames"}, timeout_ms);
        list.await();
        for (auto& name : well_known_names(list.outcome(index).reply.get()))
            if (wanted(name)) candidates.push_back(std::move(name));
    }
    if (candidates.empty()) return owned;
    BusCalls owners;
    std::vector<std::size_t> slots;
    // Each call points into a string in candidates, so that vector must stay unchanged while the
    // calls are being sent.
    for (const auto& name : candidates)
        slots.push_back(owners.send(
            link, {daemon_name, daemon_path, daemon_name, "GetConnectionUnixProcessID", name.c_str()}, timeout_ms));
    owners.await();
    // An owner query without a number gives nullopt, which equals no pid, so that name is dropped.
    for (std::size_t i = 0; i < candidates.size(); ++i)
        if (number_reply(owners.outcome(slots[i]).reply.get()) == static_cast<std::uint32_t>(pid))
            owned.push_back(candidates[i]);
    std::sort(owned.begin(), owned.end());
    return owned;
}

}  // namespace glance::platform::linux_desktop
