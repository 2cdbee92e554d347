#pragma once

#include <string_view>

#include "platform/platform.h"

namespace foveal::snapshot {

// Whether the application is a web browser: it declares "http" or "https", or
// its lower-cased id contains one of the well-known browser names.
bool classify_browser(const platform::RunningApplication& app, std::string_view app_id);

}  // namespace foveal::snapshot
