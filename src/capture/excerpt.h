// The excerpt of the focused text area: its text and its selection, each
// capped, or nothing at all when the focus is anything but a readable,
// non-secure text area of the focused window.
#pragma once

#include <cstdint>

#include "platform/platform.h"
#include "records/reply.h"

namespace foveal::capture {

// UTF-8 byte caps, which are also the most characters asked for.
inline constexpr std::int64_t body_limit = 12288;
inline constexpr std::int64_t selection_limit = 4096;

// Both elements are borrowed. Every failure gives the unsupported record.
records::ContentRecord excerpt(platform::Platform& platform, const platform::Object& application,
                               const platform::Object& window);

}  // namespace foveal::capture
