// Reading one range of an element's text, capped in UTF-8 bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace foveal::capture {

struct BoundedText {
    std::string text;
    bool truncated = false;
    friend bool operator==(const BoundedText&, const BoundedText&) = default;
};

// The longest prefix of whole scalars that fits in `limit` UTF-8 bytes, and
// whether anything of the text was left out. An unpaired surrogate reads as
// U+FFFD.
BoundedText clipped_to_bytes(std::u16string_view text, std::int64_t limit);

// Reads `range` of the element's text, asking for at most `limit` characters,
// and clips it to `limit` bytes. Nothing when the text cannot be read. The
// element is borrowed.
std::optional<BoundedText> bounded(platform::Platform& platform, const platform::Object& element, platform::Range range,
                                   std::int64_t limit);

}  // namespace foveal::capture
