#include <string>

#include <gtest/gtest.h>

#include "snapshot/text_rules.h"

namespace foveal::snapshot {
namespace {

struct EqualityCase {
    const char* a;
    const char* b;
    bool equal;
};

TEST(TextRules, EqualityIsCaseSensitiveUnderCanonicalEquivalence) {
    const EqualityCase cases[] = {
        {"com.apple.TextEdit", "com.apple.TextEdit", true},
        {"com.apple.TextEdit", "com.apple.textedit", false},
        {"", "", true},
        {"caf\u00e9", "cafe\u0301", true},  // precomposed and decomposed
        {"Caf\u00e9", "caf\u00e9", false},  // case still counts
        {"\u212b", "\u00c5", true},         // angstrom sign is canonically A-ring
        {"\u1e9b\u0323", "\u1e9b\u0323", true},
        {"q\u0307\u0323", "q\u0323\u0307", true},  // combining marks reorder
        {"fi", "\ufb01", false},                   // compatibility only, not canonical
    };
    for (const auto& c : cases) EXPECT_EQ(texts_equal(c.a, c.b), c.equal) << c.a << " vs " << c.b;
}

// Long texts are tested for ASCII eight bytes at a time; a non-ASCII scalar
// at any place must still be normalised (the Kelvin sign is K after NFC).
TEST(TextRules, EqualityNormalisesANonAsciiScalarAnywhereInALongText) {
    for (std::size_t at = 0; at < 20; ++at) {
        std::string ascii(20, 'x');
        ascii[at] = 'K';
        std::string kelvin(20, 'x');
        kelvin.replace(at, 1, "\u212A");
        EXPECT_TRUE(texts_equal(kelvin, ascii)) << at;
        EXPECT_TRUE(texts_equal(ascii, kelvin)) << at;
        std::string other = ascii;
        other[at] = 'k';
        EXPECT_FALSE(texts_equal(kelvin, other)) << at;
    }
}

TEST(TextRules, LowerCasingMapsEachScalarFullyAndWithoutContext) {
    const std::pair<const char*, const char*> cases[] = {
        {"Com.Apple.TextEdit", "com.apple.textedit"},
        {"\u0130stanbul", "i\u0307stanbul"},           // full mapping of dotted capital I, no Turkish rule
        {"I", "i"},                                    // no locale: plain i
        {"\u03a3\u0391\u03a3", "\u03c3\u03b1\u03c3"},  // no final-sigma rule at the word's end
        {"Stra\u00dfe", "stra\u00dfe"},
        {"\u01c4", "\u01c6"},
        {"\u00c9COLE", "\u00e9cole"},
        {"\xF0\x9F\x98\x80 Smile", "\xF0\x9F\x98\x80 smile"},
        {"", ""},
    };
    for (const auto& [text, lower] : cases) EXPECT_EQ(lower_cased(text), lower) << text;
}

TEST(TextRules, ListContainmentComparesEntriesUnchanged) {
    const std::string_view list[] = {"Safari", "com.apple.textedit", "cafe\u0301"};
    EXPECT_TRUE(list_contains(list, "com.apple.textedit"));
    EXPECT_FALSE(list_contains(list, "safari"));
    EXPECT_TRUE(list_contains(list, "caf\u00e9"));
    EXPECT_FALSE(list_contains(std::span<const std::string_view>(), ""));
}

}  // namespace
}  // namespace foveal::snapshot
