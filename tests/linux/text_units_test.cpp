/*
 * Checks how code point offsets and ranges turn into UTF-16 ones, and how a range is cut out of a
 * text. Most cases share one string whose 5 code points fill 7 units, so the two counts differ
 * from the second code point on.
 */
#include "platform/linux/text_units.h"

#include <gtest/gtest.h>

namespace glance::platform::linux_desktop {
namespace {

// "a", U+1F44B (two units), "é", U+20000 (two units), "z".
const std::u16string mixed = u"a\U0001F44B\u00e9\U00020000z";

TEST(TextUnits, CodePointOffsetsBecomeUtf16Offsets) {
    EXPECT_EQ(utf16_offset(mixed, 0), 0);
    EXPECT_EQ(utf16_offset(mixed, 1), 1);
    EXPECT_EQ(utf16_offset(mixed, 2), 3);
    EXPECT_EQ(utf16_offset(mixed, 3), 4);
    EXPECT_EQ(utf16_offset(mixed, 4), 6);
    EXPECT_EQ(utf16_offset(mixed, 5), 7);
}

// What lies beyond the 5 code points is added to the 7 units: 9 gives 7 + 4 = 11.
TEST(TextUnits, OffsetsPastTheEndStayPastIt) {
    EXPECT_EQ(utf16_offset(mixed, 6), 8);
    EXPECT_EQ(utf16_offset(mixed, 9), 11);
    EXPECT_EQ(utf16_offset(mixed, -1), -1);
}

TEST(TextUnits, AnUnpairedSurrogateIsOneCodePoint) {
    const std::u16string broken = u"a\xD800" u"b";
    EXPECT_EQ(utf16_offset(broken, 2), 2);
    EXPECT_EQ(utf16_offset(broken, 3), 3);
}

TEST(TextUnits, RangesConvertBothEnds) {
    EXPECT_EQ(utf16_range(mixed, 1, 4), (Range{1, 5}));
    // Ends given in reverse order yield the same start and length.
    EXPECT_EQ(utf16_range(mixed, 4, 1), (Range{1, 5}));
    EXPECT_EQ(utf16_range(mixed, 5, 5), (Range{7, 0}));
}

TEST(TextUnits, RangeTextLiesWithinTheText) {
    EXPECT_EQ(text_in_range(mixed, {1, 2}), std::u16string_view(u"\U0001F44B"));
    EXPECT_EQ(text_in_range(mixed, {7, 0}), std::u16string_view());
    EXPECT_EQ(text_in_range(mixed, {0, 7}), std::u16string_view(mixed));
    EXPECT_EQ(text_in_range(mixed, {7, 1}), std::nullopt);
    EXPECT_EQ(text_in_range(mixed, {8, 0}), std::nullopt);
    EXPECT_EQ(text_in_range(mixed, {-1, 1}), std::nullopt);
    EXPECT_EQ(text_in_range(mixed, {1, -1}), std::nullopt);
    // Start plus length would overflow here, yet the answer must still be no text.
    EXPECT_EQ(text_in_range(mixed, {1, INT64_MAX}), std::nullopt);
}

}  // namespace
}  // namespace glance::platform::linux_desktop
