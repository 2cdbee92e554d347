// The content gate: the only way typed text can leave foveal. It opens for
// one application alone, and only when the request lists it.
#pragma once

#include <string_view>

#include "records/request.h"

namespace foveal::snapshot {

// The id is exactly `allowed_id` (the platform's one content application),
// and `contentApps` lists it in lower case. `contentApps` is not read for any
// other application.
bool content_allowed(std::string_view app_id, std::string_view allowed_id, const records::Request& request);

}  // namespace foveal::snapshot
