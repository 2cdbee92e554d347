// Which well-known names a process owns on a bus: the names the bus lists,
// and, for those worth asking about, the process that owns each, asked all
// at once and awaited once.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <dbus/dbus.h>

#include "platform/linux/bus_link.h"

namespace glance::platform::linux_desktop {

// The well-known names of a ListNames reply (unique names ":1.42" left out).
std::vector<std::string> well_known_names(DBusMessage* reply);

// The number of a reply of one unsigned 32-bit integer.
std::optional<std::uint32_t> number_reply(DBusMessage* reply);

// The well-known names on `link` that process `pid` owns, of those `wanted`
// accepts, sorted. Two round trips to the bus daemon, each bounded by
// `timeout_ms`: the list, then every accepted name's owner together. An
// unanswered call counts as a name not owned.
std::vector<std::string> names_owned_by(BusLink& link, std::int32_t pid,
                                        const std::function<bool(const std::string&)>& wanted, int timeout_ms);

}  // namespace glance::platform::linux_desktop
