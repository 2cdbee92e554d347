// The names the scripted desktop gives foveal's attributes: those of the
// macOS accessibility interface, which its desktop files key attributes by
// and its trace lines show.
#pragma once

#include <string_view>

#include "platform/macos_terms/accessibility.h"
#include "platform/platform.h"

namespace foveal::sim {

std::string_view attribute_name(platform::Attribute attribute);
std::string_view attribute_name(platform::ParameterizedAttribute attribute);
std::string_view attribute_name(macos_terms::RoleAttribute attribute);

}  // namespace foveal::sim
