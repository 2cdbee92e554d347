#include <gtest/gtest.h>

#include "capture/bounded.h"
#include "fake_platform.h"
#include "platform/macos_terms/accessibility.h"

namespace foveal::capture {
namespace {

using testing::FakeAnswer;
using testing::FakePlatform;
using testing::FakeValue;

std::u16string ascii(std::size_t n, char16_t c = u'a') { return std::u16string(n, c); }

TEST(ClippedToBytes, TakesWholeScalarsUpToTheByteLimit) {
    struct Case {
        const char* what;
        std::u16string text;
        std::int64_t limit;
        std::size_t bytes;
        bool truncated;
    };
    const Case cases[] = {
        {"fits exactly", ascii(4096), 4096, 4096, false},
        {"one ASCII unit past the limit", ascii(4097), 4096, 4096, true},
        {"two-byte scalars around an ASCII run", std::u16string(u"\u00e9") + ascii(4092) + u"\u00e9", 4096, 4096,
         false},
        {"a two-byte scalar after an ASCII run, one byte over", std::u16string(u"\u00e9") + ascii(4093) + u"\u00e9",
         4096, 4095, true},
        {"shorter than the limit", u"abc", 4096, 3, false},
        {"empty", u"", 4096, 0, false},
        {"two-byte scalar first", std::u16string(u"\u00e9") + ascii(4095), 4096, 4096, true},
        {"straddling scalar stops the walk", ascii(4095) + u"\u20ac" + u"b", 4096, 4095, true},
        {"four-byte scalar ends at the limit", ascii(4092) + u"\U0001F600", 4096, 4096, false},
        {"four-byte scalar one byte over", ascii(4093) + u"\U0001F600", 4096, 4093, true},
        {"unpaired high surrogate", std::u16string(u"a") + char16_t(0xD800) + u"b", 10, 5, false},
        {"unpaired low surrogate at the end", std::u16string(u"ab") + char16_t(0xDC00), 4, 2, true},
    };
    for (const auto& c : cases) {
        const BoundedText clipped = clipped_to_bytes(c.text, c.limit);
        EXPECT_EQ(clipped.text.size(), c.bytes) << c.what;
        EXPECT_EQ(clipped.truncated, c.truncated) << c.what;
    }
}

TEST(ClippedToBytes, UnpairedSurrogatesReadAsReplacementCharacters) {
    const std::u16string text = {u'x', char16_t(0xDC00), char16_t(0xD83D), u'y'};
    EXPECT_EQ(clipped_to_bytes(text, 100).text, "x\xEF\xBF\xBD\xEF\xBF\xBDy");
    EXPECT_EQ(clipped_to_bytes(u"\u00e9\U0001F600", 100).text, "\u00e9\U0001F600");
}

class BoundedRead : public ::testing::Test {
protected:
    BoundedRead() : element(platform.create_application_element(0)) { platform.calls.clear(); }

    void answer_with(FakeAnswer answer) { platform.string_for_range["app"] = std::move(answer); }
    std::optional<BoundedText> read(platform::Range range, std::int64_t limit) {
        return bounded(platform, *element, range, limit);
    }

    FakePlatform platform;
    platform::Ref element;
};

TEST_F(BoundedRead, AnEmptyRangeAsksThePlatformNothing) {
    EXPECT_EQ(read({12345, 0}, 4096), BoundedText{});
    EXPECT_TRUE(platform.calls.empty());
}

TEST_F(BoundedRead, AsksForAtMostTheLimitAndFlagsTheRest) {
    answer_with({0, FakeValue::string(u"")});
    EXPECT_EQ(read({7, 5000}, 4096), (BoundedText{"", true}));
    answer_with({0, FakeValue::string(ascii(4096))});
    EXPECT_EQ(read({0, 4096}, 4096), (BoundedText{std::string(4096, 'a'), false}));
    answer_with({0, FakeValue::string(u"short")});
    EXPECT_EQ(read({0, 3}, 4096), (BoundedText{"short", false}));
    EXPECT_EQ(platform.asked_ranges, (std::vector<platform::Range>{{7, 4096}, {0, 4096}, {0, 3}}));
    EXPECT_EQ(platform.live, 1);  // only the element itself
}

TEST_F(BoundedRead, GivesNothingWhenTheTextCannotBeRead) {
    const FakeAnswer failures[] = {
        {macos_terms::ax_error_illegal_argument, std::nullopt},
        {macos_terms::ax_error_illegal_argument, FakeValue::string(u"ignored")},
        {0, std::nullopt},
        {0, FakeValue::number(3)},
    };
    for (const auto& failure : failures) {
        answer_with(failure);
        EXPECT_EQ(read({0, 10}, 4096), std::nullopt);
    }
    platform.range_values_fail = true;
    answer_with({0, FakeValue::string(u"text")});
    EXPECT_EQ(read({0, 10}, 4096), std::nullopt);
    EXPECT_EQ(platform.calls.back(), "range");  // no read without a range value
    EXPECT_EQ(platform.live, 1);
}

}  // namespace
}  // namespace foveal::capture
