// The Accessibility interface's names for the attributes foveal reads.
#pragma once

#include <CoreFoundation/CoreFoundation.h>

#include "platform/macos_terms/accessibility.h"
#include "platform/platform.h"

namespace foveal::macos {

// Constant strings (CFSTR): borrowed, never released.
CFStringRef attribute_name(platform::Attribute attribute);
CFStringRef attribute_name(platform::ParameterizedAttribute attribute);
CFStringRef attribute_name(macos_terms::RoleAttribute attribute);

}  // namespace foveal::macos
