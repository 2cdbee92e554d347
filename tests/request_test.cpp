#include <gtest/gtest.h>

#include "channel/request.h"

namespace glance::channel {
namespace {

using nlohmann::json;

TEST(Request, OwnPidCountsOnlyIntegralNumbersWithin32Bits) {
    const std::pair<const char*, std::optional<std::int32_t>> cases[] = {
        {R"({"ownPid":123})", 123},
        {R"({"ownPid":123.0})", 123},
        {R"({"ownPid":-0.0})", 0},
        {R"({"ownPid":1e2})", 100},
        {R"({"ownPid":-2147483648})", INT32_MIN},
        {R"({"ownPid":2147483647})", INT32_MAX},
        {R"({"ownPid":2147483648})", std::nullopt},
        {R"({"ownPid":-2147483649})", std::nullopt},
        {R"({"ownPid":18446744073709551615})", std::nullopt},
        {R"({"ownPid":123.5})", std::nullopt},
        {R"({"ownPid":1e300})", std::nullopt},
        {R"({"ownPid":"123"})", std::nullopt},
        {R"({"ownPid":true})", std::nullopt},
        {R"({"ownPid":null})", std::nullopt},
        {R"({"ownPid":[123]})", std::nullopt},
        {R"({})", std::nullopt},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(Request(json::parse(text)).own_pid(), expected) << text;
}

TEST(Request, IdentityOnlyCountsOnlyTheBooleanTrue) {
    const std::pair<const char*, bool> cases[] = {
        {R"({"identityOnly":true})", true},   {R"({"identityOnly":false})", false},
        {R"({"identityOnly":1})", false},     {R"({"identityOnly":"true"})", false},
        {R"({"identityOnly":null})", false},  {R"({})", false},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(Request(json::parse(text)).identity_only(), expected) << text;
}

TEST(Request, ListsWithAnyNonStringEntryCountAsAbsent) {
    using List = std::vector<std::string_view>;
    const std::pair<const char*, List> cases[] = {
        {R"({"excludedApps":["com.apple.textedit","Safari"]})", {"com.apple.textedit", "Safari"}},
        {R"({"excludedApps":[]})", {}},
        {R"({"excludedApps":"com.apple.textedit"})", {}},
        {R"({"excludedApps":["com.apple.textedit",1]})", {}},
        {R"({"excludedApps":["a",null]})", {}},
        {R"({"excludedApps":[["a"]]})", {}},
        {R"({"excludedapps":["a"]})", {}},
    };
    for (const auto& [text, expected] : cases) {
        const auto map = json::parse(text);
        EXPECT_EQ(Request(map).excluded_apps(), expected) << text;
    }
    const auto map = json::parse(R"({"contentApps":["com.apple.textedit"],"excludedApps":["x",2]})");
    EXPECT_EQ(Request(map).content_apps(), List{"com.apple.textedit"});
    EXPECT_TRUE(Request(map).excluded_apps().empty());
}

}  // namespace
}  // namespace glance::channel
