#pragma once

#include <string>
#include <string_view>

namespace foveal::common {

// The file name at the end of a location (a file URL or a plain path): the
// text after the last '/' once trailing '/' are dropped, percent-escapes
// decoded.
std::string last_path_component(std::string_view location);

}  // namespace foveal::common
