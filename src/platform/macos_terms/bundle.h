// A bundle's information dictionary, read for the URL schemes it declares.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/macos_terms/property_value.h"

namespace foveal::macos_terms {

// The information dictionary's key of the URL types the bundle declares, and
// each type's key of its schemes.
inline constexpr std::string_view url_types_key = "CFBundleURLTypes";
inline constexpr std::string_view url_schemes_key = "CFBundleURLSchemes";

// The schemes, in their order, from the value the information dictionary
// holds under `url_types_key`. The value must be a list of maps, else it
// declares nothing; a map without `url_schemes_key`, or whose value is not a
// list of strings, adds nothing.
std::vector<std::string> url_schemes_of(const std::optional<PropertyValue>& url_types);

}  // namespace foveal::macos_terms
