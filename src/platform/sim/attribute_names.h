// The names the scripted desktop gives glance's attributes: those of the macOS
// accessibility interface, which its desktop files key attributes by and its
// trace lines show.
#pragma once

#include <string_view>

#include "platform/platform.h"

namespace glance::sim {

std::string_view attribute_name(platform::Attribute attribute);
std::string_view attribute_name(platform::ParameterizedAttribute attribute);

}  // namespace glance::sim
