// Offsets in accessible text. The accessibility bus counts characters (code
// points); the boundary counts UTF-16 code units. These convert between the
// two over the text itself.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/platform.h"

namespace glance::platform::linux_desktop {

// The UTF-16 offset of the `code_points`-th code point of `text`. Past the
// end, every further code point counts one unit, so an offset beyond the text
// stays beyond it; negative offsets stay as they are.
std::int64_t utf16_offset(std::u16string_view text, std::int64_t code_points);

// The range between two code-point offsets (in either order) as a UTF-16 range.
Range utf16_range(std::u16string_view text, std::int64_t start, std::int64_t end);

// The text of `range` (UTF-16 units); nothing when the range does not lie
// within the text. An empty range at the very end is within it.
std::optional<std::u16string_view> text_in_range(std::u16string_view text, Range range);

}  // namespace glance::platform::linux_desktop
