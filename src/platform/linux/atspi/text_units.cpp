#include "platform/linux/atspi/text_units.h"

#include <algorithm>

namespace foveal::platform::linux_desktop {
namespace {

bool is_lead_surrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_trail_surrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

Range range_between(std::int64_t start, std::int64_t end) {
    if (end < start) std::swap(start, end);
    return {start, end - start};
}

// Subtracts instead of adding location and length, which could overflow: with count 10 and
// location 8, length 3 fails against 2.
bool range_within(Range range, std::int64_t count) {
    return range.location >= 0 && range.length >= 0 && range.location <= count &&
           range.length <= count - range.location;
}

std::u16string_view first_code_points(std::u16string_view text, std::int64_t count) {
    std::size_t unit = 0;
    for (std::int64_t counted = 0; counted < count && unit < text.size(); ++counted) {
        // A pair advances two units but counts once, so the cut never splits it.
        const bool pair = is_lead_surrogate(text[unit]) && unit + 1 < text.size() && is_trail_surrogate(text[unit + 1]);
        unit += pair ? 2 : 1;
    }
    return text.substr(0, unit);
}

}  // namespace foveal::platform::linux_desktop
