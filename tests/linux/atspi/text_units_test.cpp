#include "platform/linux/atspi/text_units.h"

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

namespace foveal::platform::linux_desktop {
namespace {

// "a", U+1F44B (two units), "é", U+20000 (two units), "z": five code points.
const std::u16string mixed = u"a\U0001F44B\u00e9\U00020000z";

TEST(TextUnits, RangesBetweenOffsetsInEitherOrder) {
    // Ranges hold a start and a length, not an end: offsets 1 and 4 give start 1, length 3.
    EXPECT_EQ(range_between(1, 4), (Range{1, 3}));
    EXPECT_EQ(range_between(4, 1), (Range{1, 3}));
    EXPECT_EQ(range_between(5, 5), (Range{5, 0}));
}

TEST(TextUnits, RangeLiesWithinTheText) {
    struct Case {
        Range range;
        std::int64_t count;
        bool within;
    };
    // An empty range at the very end is within, while {5, 1} would end at 6 of 5. The INT64_MAX
    // rows would overflow if location and length were simply added.
    const Case cases[] = {
        {{0, 5}, 5, true},          {{1, 2}, 5, true},          {{5, 0}, 5, true},   {{0, 0}, 0, true},
        {{5, 1}, 5, false},         {{6, 0}, 5, false},         {{-1, 1}, 5, false}, {{1, -1}, 5, false},
        {{1, INT64_MAX}, 5, false}, {{INT64_MAX, 1}, 5, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(range_within(c.range, c.count), c.within)
            << c.range.location << "+" << c.range.length << " of " << c.count;
}

TEST(TextUnits, FirstCodePointsKeepSurrogatePairsWhole) {
    struct Case {
        std::int64_t count;
        std::u16string expected;
    };
    // Count 2 yields three units, as the emoji takes two. Counts past the end give the whole text,
    // negative ones nothing.
    const Case cases[] = {
        {0, u""},   {1, u"a"},  {2, u"a\U0001F44B"}, {3, u"a\U0001F44B\u00e9"}, {4, u"a\U0001F44B\u00e9\U00020000"},
        {5, mixed}, {9, mixed}, {-1, u""},
    };
    for (const auto& c : cases) EXPECT_EQ(first_code_points(mixed, c.count), c.expected) << c.count;
}

TEST(TextUnits, AnUnpairedSurrogateIsOneCodePoint) {
    // The literal is split because b is a hex digit and would otherwise extend the \xD800 escape.
    const std::u16string broken = u"a\xD800"
                                  u"b\xDC00";
    EXPECT_EQ(first_code_points(broken, 2), std::u16string_view(u"a\xD800"));
    EXPECT_EQ(first_code_points(broken, 3), std::u16string_view(u"a\xD800"
                                                                u"b"));
    EXPECT_EQ(first_code_points(broken, 4), std::u16string_view(broken));
}

}  // namespace
}  // namespace foveal::platform::linux_desktop
