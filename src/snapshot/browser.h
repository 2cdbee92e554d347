#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace foveal::snapshot {

// The URL schemes the application's bundle declares, in their order; empty
// when the bundle cannot be opened or its declaration is malformed.
std::vector<std::string> declared_url_schemes(platform::Platform& platform, const platform::RunningApplication& app);

// Whether the application is a web browser: it declares "http" or "https", or
// its lower-cased id contains one of the well-known browser names.
bool classify_browser(platform::Platform& platform, const platform::RunningApplication& app, std::string_view app_id);

}  // namespace foveal::snapshot
