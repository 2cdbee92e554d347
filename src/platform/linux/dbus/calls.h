// The one way foveal builds a method call, on any bus: from typed
// arguments, and never starting a service that does not run (a call asks
// what is there; it does not change the desktop).
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "platform/linux/dbus/call_batch.h"

namespace foveal::platform::linux_desktop {

// A list of strings (as).
using StringList = std::vector<std::string>;
// One argument: a string (s), an unsigned or a signed 32-bit number (u, i),
// a list of strings (as).
using CallArgument = std::variant<std::string, std::uint32_t, std::int32_t, StringList>;

struct Call {
    std::string service;
    std::string path;
    std::string interface;
    std::string method;
    std::vector<CallArgument> arguments = {};
};

// The call's message; null when a name, the path or a string is not valid
// (whatever a client or an application named is checked before it is sent).
MessageHandle call_message(const Call& call);

}  // namespace foveal::platform::linux_desktop
