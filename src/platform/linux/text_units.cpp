#include "platform/linux/text_units.h"

#include <algorithm>

namespace glance::platform::linux_desktop {
namespace {

bool is_lead_surrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_trail_surrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

std::int64_t utf16_offset(std::u16string_view text, std::int64_t code_points) {
    if (code_points <= 0) return code_points;
    std::size_t unit = 0;
    std::int64_t counted = 0;
    while (counted < code_points && unit < text.size()) {
        const bool pair = is_lead_surrogate(text[unit]) && unit + 1 < text.size() && is_trail_surrogate(text[unit + 1]);
        unit += pair ? 2 : 1;
        ++counted;
    }
    return static_cast<std::int64_t>(unit) + (code_points - counted);
}

Range utf16_range(std::u16string_view text, std::int64_t start, std::int64_t end) {
    if (end < start) std::swap(start, end);
    const std::int64_t from = utf16_offset(text, start);
    return {from, utf16_offset(text, end) - from};
}

std::optional<std::u16string_view> text_in_range(std::u16string_view text, Range range) {
    const auto size = static_cast<std::int64_t>(text.size());
    if (range.location < 0 || range.length < 0 || range.location > size || range.length > size - range.location)
        return std::nullopt;
    return text.substr(static_cast<std::size_t>(range.location), static_cast<std::size_t>(range.length));
}

}  // namespace glance::platform::linux_desktop
