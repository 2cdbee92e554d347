// The macOS accessibility interface's role values and error numbers, which
// the scripted desktop's files use too, and how they read in foveal's terms.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "platform/platform.h"

namespace foveal::macos_terms {

// The role attribute's value of a text area (kAXTextAreaRole) and the subrole
// attribute's value of a secure text field (kAXSecureTextFieldSubrole).
inline constexpr std::u16string_view text_area_role = u"AXTextArea";
inline constexpr std::u16string_view secure_text_field_subrole = u"AXSecureTextField";

// The two attributes an element's role is read from.
enum class RoleAttribute { role, subrole };

// The element's role, from the role attribute and, of a text area only, the
// subrole: `read` reads one of them. A role that is not a string reads as
// `other`; an unreadable subrole is no reason to refuse, only a positive
// answer is.
platform::Role role_of(const std::function<platform::AttributeResult(RoleAttribute)>& read);

// The interface's error numbers (AXError) that foveal names; 0 is success.
inline constexpr std::int32_t ax_error_failure = -25200;
inline constexpr std::int32_t ax_error_illegal_argument = -25201;
inline constexpr std::int32_t ax_error_attribute_unsupported = -25205;
inline constexpr std::int32_t ax_error_no_value = -25212;

// What an error number says; any number foveal does not name is a failure.
platform::Error error_of(std::int32_t code);

}  // namespace foveal::macos_terms
