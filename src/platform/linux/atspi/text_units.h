// Offsets in accessible text. The accessibility bus counts characters (code
// points), and so does this backend: every range it hands out or takes is in
// the text's own offsets, so that a range of a long text is read without
// reading what comes before it.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/platform.h"

namespace foveal::platform::linux_desktop {

// The range between two offsets, in either order.
Range range_between(std::int64_t start, std::int64_t end);

// The range lies within a text of `count` characters; an empty range at the
// very end is within it.
bool range_within(Range range, std::int64_t count);

// The first `count` code points of a UTF-16 text, all of it when it holds
// fewer. An unpaired surrogate counts as one.
std::u16string_view first_code_points(std::u16string_view text, std::int64_t count);

}  // namespace foveal::platform::linux_desktop
