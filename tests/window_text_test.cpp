#include <gtest/gtest.h>

#include "snapshot/window.h"

namespace foveal::snapshot {
namespace {

TEST(FirstCharacters, CountsExtendedGraphemeClustersAndNeverSplitsOne) {
    const std::u16string flag = u"\U0001F1E9\U0001F1EA";  // one flag, four code units
    const std::u16string accent = u"e\u0301";             // base and combining mark
    // Zero-width joiners bind three emoji into one cluster of eight code units.
    const std::u16string family = u"\U0001F468\u200D\U0001F469\u200D\U0001F467";
    struct Case {
        const char* what;
        std::u16string text;
        // Limit in clusters, not code units.
        std::size_t count;
        std::u16string expected;
    };
    // The last row holds 2000 + 1 + 2095 = 4096 clusters but 4099 code units, so counting code
    // units would cut its tail.
    const Case cases[] = {
        {"short text comes back whole", u"Notes.txt", 4096, u"Notes.txt"},
        {"empty text", u"", 4096, u""},
        {"one over the cap", std::u16string(4097, u'a'), 4096, std::u16string(4096, u'a')},
        {"flags count once", std::u16string(4095, u'a') + flag + flag, 4096, std::u16string(4095, u'a') + flag},
        {"combining marks stay", std::u16string(4095, u'a') + accent + u"b", 4096, std::u16string(4095, u'a') + accent},
        {"emoji sequence", family + family + family, 2, family + family},
        {"exactly the cap in clusters", std::u16string(2000, u'a') + flag + std::u16string(2095, u'b'), 4096,
         std::u16string(2000, u'a') + flag + std::u16string(2095, u'b')},
    };
    for (const auto& c : cases) EXPECT_EQ(first_characters(c.text, c.count), c.expected) << c.what;
}

}  // namespace
}  // namespace foveal::snapshot
