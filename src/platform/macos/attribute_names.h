// The Accessibility interface's names for the attributes foveal reads.
#pragma once

#include <CoreFoundation/CoreFoundation.h>

#include "platform/platform.h"

namespace foveal::macos {

// Constant strings (CFSTR): borrowed, never released.
CFStringRef attribute_name(platform::Attribute attribute);
CFStringRef attribute_name(platform::ParameterizedAttribute attribute);
// The text of kAXTextAreaRole and kAXSecureTextFieldSubrole, as role values
// read through the interface hold it.
std::u16string_view role_value(platform::Role role);

}  // namespace foveal::macos
