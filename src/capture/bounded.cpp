#include "capture/bounded.h"

#include <algorithm>

#include <unicode/utf16.h>
#include <unicode/utf8.h>

namespace foveal::capture {

BoundedText clipped_to_bytes(std::u16string_view text, std::int64_t limit) {
    BoundedText out;
    const auto length = static_cast<int32_t>(text.size());
    // One code unit never takes more than three bytes, and the walk stops at the limit.
    const auto most = std::min<std::int64_t>(limit, std::int64_t{3} * length);
    out.text.resize(static_cast<std::size_t>(std::max<std::int64_t>(most, 0)));
    auto* bytes = reinterpret_cast<uint8_t*>(out.text.data());
    int32_t written = 0;
    for (int32_t i = 0; i < length;) {
        // ASCII, most of any text, takes one byte per unit: a run of it is
        // found first and then copied in one tight loop.
        const char16_t* units = text.data() + i;
        const auto most = static_cast<int32_t>(std::min<std::int64_t>(length - i, limit - written));
        int32_t run = 0;
        while (run < most && units[run] < 0x80) ++run;
        if (run > 0) {
            for (int32_t k = 0; k < run; ++k) bytes[written + k] = static_cast<uint8_t>(units[k]);
            written += run;
            i += run;
            continue;
        }
        UChar32 c;
        U16_NEXT_OR_FFFD(text.data(), i, length, c);
        // The first scalar that does not fit ends the walk, so the text stays
        // a prefix; whatever follows it is left out.
        if (written + U8_LENGTH(c) > limit) {
            out.truncated = true;
            break;
        }
        U8_APPEND_UNSAFE(bytes, written, c);
    }
    out.text.resize(static_cast<std::size_t>(written));
    return out;
}

std::optional<BoundedText> bounded(platform::Platform& platform, const platform::Object& element, platform::Range range,
                                   std::int64_t limit) {
    if (range.length == 0) return BoundedText{};
    const std::int64_t asked = std::min(range.length, limit);
    const platform::Ref parameter = platform.create_range_value({range.location, asked});
    if (!parameter) return std::nullopt;
    const auto result =
        platform.copy_parameterized_attribute(element, platform::ParameterizedAttribute::string_for_range, *parameter);
    const auto* value = platform::value_of_kind(result, platform::Kind::string);
    if (!value) return std::nullopt;
    BoundedText text = clipped_to_bytes(*value->string_value(), limit);
    // Asking for less than the range holds leaves text out, whatever came back.
    if (asked < range.length) text.truncated = true;
    return text;
}

}  // namespace foveal::capture
