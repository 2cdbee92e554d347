// The names the scripted desktop gives foveal's attributes and roles: those of
// the macOS accessibility interface, which its desktop files key attributes
// by and hold role values in, and its trace lines show.
#pragma once

#include <string_view>

#include "platform/platform.h"

namespace foveal::sim {

std::string_view attribute_name(platform::Attribute attribute);
std::string_view attribute_name(platform::ParameterizedAttribute attribute);
std::u16string_view role_name(platform::Role role);

}  // namespace foveal::sim
