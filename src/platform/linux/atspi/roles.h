// What an accessible object is, in the boundary's role vocabulary, from the
// role and states the accessibility bus reports.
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

// The roles of the vocabulary that the logic compares: `role_value` spells
// foveal's roles the same.
inline constexpr std::string_view text_area_role = "AXTextArea";
inline constexpr std::string_view text_field_role = "AXTextField";
inline constexpr std::string_view secure_text_subrole = "AXSecureTextField";

// The role name: editable text (or an entry) that says multi-line and not
// single-line is a text area; other editable text, entries and password text
// are text fields, whatever lines they say they hold; other objects get
// names of their own.
// Nothing when the role could not be read.
std::optional<std::string_view> role_name(const RoleFacts& facts);

// Whether the object must be treated as a secure text field: password text,
// anything that says "password" in its attributes, and any text-like object
// whose role, states or attributes could not be read.
bool is_secure(const RoleFacts& facts);

// How the role and subrole values above spell foveal's roles, in UTF-16 as
// the values hand them out.
std::u16string_view role_value(Role role);

}  // namespace foveal::platform::linux_desktop
