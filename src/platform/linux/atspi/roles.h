// What an accessible object is, in the boundary's roles, from the role and
// states the accessibility bus reports.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/platform.h"

namespace foveal::platform::linux_desktop {

// The facts about an object that decide its role. The role is the bus's role
// number (AtspiRole); states are whatever could be read.
struct RoleFacts {
    std::optional<int> role;
    bool states_known = false;
    bool editable = false;
    bool multi_line = false;
    bool single_line = false;
    // The object's attributes (name, value pairs), when they could be read.
    std::optional<std::vector<std::pair<std::string, std::string>>> attributes;
};

// Whether the object is a text area: editable text (or an entry) that says
// multi-line and not single-line. Other editable text, entries and password
// text, whatever lines they say they hold, read-only text and every other
// object are not, nor an object whose role could not be read.
bool is_text_area(const RoleFacts& facts);

// Whether the object must be treated as a secure text field: password text,
// anything that says "password" in its attributes, and any text-like object
// whose role, states or attributes could not be read.
bool is_secure(const RoleFacts& facts);

}  // namespace foveal::platform::linux_desktop
