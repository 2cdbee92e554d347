// The compositor's JSON parsed within bounds: nesting past the limit is
// refused while the text is read, and every string is kept to its limit on
// a whole character, whatever the compositor's clients put in it.
#include "platform/linux/compositor/bounded_json.h"

#include <gtest/gtest.h>

namespace foveal::platform::linux_desktop {
namespace {

std::string nested(std::size_t depth, std::string_view open = "[", std::string_view close = "]") {
    std::string text;
    for (std::size_t i = 0; i < depth; ++i) text += open;
    text += "1";
    for (std::size_t i = 0; i < depth; ++i) text += close;
    return text;
}

TEST(BoundedJson, ADocumentWithinTheBoundsIsWhatAPlainParseGives) {
    const std::string text =
        R"({"id":1,"type":"root","nodes":[{"name":"été","pid":-5,"x":1.5,"focused":true,"marks":[],"a":null}],)"
        R"("dup":1,"dup":2,"big":18446744073709551615})";
    EXPECT_EQ(parse_bounded_json(text), nlohmann::json::parse(text));
    EXPECT_EQ(parse_bounded_json(nested(compositor_json_depth_limit)),
              nlohmann::json::parse(nested(compositor_json_depth_limit)));
    EXPECT_EQ(parse_bounded_json("\"plain\""), "plain");
}

TEST(BoundedJson, NestingPastTheLimitAndTextThatIsNoJsonAreRefused) {
    const struct {
        const char* what;
        std::string text;
    } refused[] = {
        {"arrays one past the limit", nested(compositor_json_depth_limit + 1)},
        {"a million arrays deep", nested(1000000)},
        {"a million objects deep", nested(1000000, R"({"nodes":)", "}")},
        {"a truncated document", R"({"nodes":[{"id":1})"},
        {"trailing bytes", R"({"id":1} {"id":2})"},
        {"no JSON at all", "i3-ipc"},
    };
    for (const auto& text : refused) EXPECT_TRUE(parse_bounded_json(text.text).is_discarded()) << text.what;
}

TEST(BoundedJson, StringsAndKeysAreCutOnAWholeCharacter) {
    // Three-byte characters after one ASCII byte: the limit falls inside one.
    std::string long_text = "a";
    while (long_text.size() < 200 * 1024) long_text += "€";
    const auto document = parse_bounded_json(R"({"name":")" + long_text + R"(",")" + long_text + R"(":1})");
    ASSERT_TRUE(document.is_object());
    const std::string name = document["name"].get<std::string>();
    EXPECT_LE(name.size(), compositor_text_limit);
    EXPECT_GT(name.size(), compositor_text_limit - 3);
    EXPECT_EQ(name, long_text.substr(0, name.size()));
    EXPECT_EQ((name.size() - 1) % 3, 0u) << "cut inside a character";
    ASSERT_EQ(document.size(), 2u);
    for (const auto& [key, value] : document.items()) EXPECT_LE(key.size(), compositor_text_limit);
}

}  // namespace
}  // namespace foveal::platform::linux_desktop
