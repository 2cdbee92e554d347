// The content gate, end to end: only "com.apple.TextEdit", and only when the
// request lists its lower-cased id in contentApps, gets a content record; no
// other application's text is ever asked for.
#include <optional>
#include <string>
#include <vector>

#include "e2e_support.h"

namespace glance::e2e {
namespace {

using Calls = std::vector<std::string>;

const std::string hello = captured("Hello, world", "world", false);
const std::string permission_with_content =
    R"({"appId":"com.apple.TextEdit","appName":"TextEdit","browser":false,)"
    R"("content":{"body":"","selection":"","status":"permission","truncated":false},"pid":412,"reason":"permission"})";
const std::string permission_only =
    R"({"appId":"com.apple.TextEdit","appName":"TextEdit","browser":false,"pid":412,"reason":"permission"})";

Calls with(Calls calls, const Calls& more) {
    calls.insert(calls.end(), more.begin(), more.end());
    return calls;
}
const Calls window_calls = textedit_window_calls();
const Calls trust_calls(window_calls.begin(), window_calls.begin() + 5);
const Calls capture_calls = with(window_calls, {trace::attribute("app", "AXFocusedUIElement"),
                                                trace::attribute("body", "AXRole"),
                                                trace::attribute("body", "AXSubrole"),
                                                trace::attribute("body", "AXWindow"),
                                                trace::equal("win"),
                                                trace::attribute("body", "AXNumberOfCharacters"),
                                                trace::range_value(0, 12),
                                                trace::string_for_range("body", 0, 12),
                                                trace::attribute("body", "AXSelectedTextRange"),
                                                trace::range_value(7, 5),
                                                trace::string_for_range("body", 7, 5)});

struct GateCase {
    std::string name;
    Json patch;  // laid over the TextEdit desktop
    std::string request;
    std::string reply;
    Calls calls;
    friend void PrintTo(const GateCase& c, std::ostream* os) { *os << c.name; }
};

class ContentGate : public ::testing::TestWithParam<GateCase> {};

TEST_P(ContentGate, DecidesWhetherTextIsRead) {
    const GateCase& c = GetParam();
    const Outcome out = run_json(textedit_with(c.patch), {c.request});
    ASSERT_EQ(out.replies.size(), 1u);
    EXPECT_EQ(out.replies[0], c.reply);
    EXPECT_EQ(out.calls.at(0), c.calls);
}

const Json untrusted = {{"trusted", false}};
Json application(const char* bundle_id, const char* name) {
    return {{"frontmost", {{"bundleIdentifier", bundle_id}, {"localizedName", name}}}};
}
// The window reply of another application on the TextEdit desktop.
std::string window_of(const std::string& app_id, const std::string& name) {
    return R"({"appId":")" + app_id + R"(","appName":")" + name +
           R"(","browser":false,"pid":412,"title":"Notes.txt","url":"file:///Users/me/Notes.txt","windowId":"140737488355328"})";
}

INSTANTIATE_TEST_SUITE_P(
    TextEdit, ContentGate,
    ::testing::Values(
        GateCase{"Listed", Json::object(), textedit_content_request, textedit_reply(hello), capture_calls},
        GateCase{"ListedAmongOthers", Json::object(), R"({"contentApps":["com.example.notes","com.apple.textedit"]})",
                 textedit_reply(hello), capture_calls},
        GateCase{"NotListed", Json::object(), "{}", textedit_reply(), window_calls},
        GateCase{"ListedInItsOwnMixedCase", Json::object(), R"({"contentApps":["com.apple.TextEdit"]})",
                 textedit_reply(), window_calls},
        GateCase{"ListedUpperCase", Json::object(), R"({"contentApps":["COM.APPLE.TEXTEDIT"]})", textedit_reply(),
                 window_calls},
        GateCase{"AListWithANumber", Json::object(), R"({"contentApps":["com.apple.textedit",1]})", textedit_reply(),
                 window_calls},
        GateCase{"AStringInsteadOfAList", Json::object(), R"({"contentApps":"com.apple.textedit"})",
                 textedit_reply(), window_calls},
        // Without the permission the record only says so, and nothing is read.
        GateCase{"PermissionMissingListed", untrusted, textedit_content_request, permission_with_content,
                 trust_calls},
        GateCase{"PermissionMissingNotListed", untrusted, R"({"contentApps":["com.apple.TextEdit"]})",
                 permission_only, trust_calls},
        GateCase{"IdentityOnlyListed", Json::object(), R"({"identityOnly":true,"contentApps":["com.apple.textedit"]})",
                 R"({"appId":"com.apple.TextEdit","appName":"TextEdit","browser":false,"pid":412})",
                 Calls(window_calls.begin(), window_calls.begin() + 4)},
        // The id is TextEdit's whichever source gave it.
        GateCase{"TextEditByItsExecutableName",
                 {{"frontmost",
                   {{"bundleIdentifier", nullptr},
                    {"executableURL", "file:///System/Applications/TextEdit.app/Contents/MacOS/com.apple.TextEdit"}}}},
                 textedit_content_request, textedit_reply(hello), capture_calls}),
    CaseName{});

// Any other application: no content, whatever contentApps holds, and the
// focused element is never asked for.
INSTANTIATE_TEST_SUITE_P(
    OtherApplications, ContentGate,
    ::testing::Values(
        GateCase{"ListedByItsLowerCasedId", application("com.example.Notes", "Notes"),
                 R"({"contentApps":["com.example.notes"]})", window_of("com.example.Notes", "Notes"), window_calls},
        GateCase{"ListedWithoutPermission", overlay(application("com.example.Notes", "Notes"), untrusted),
                 R"({"contentApps":["com.example.notes","com.apple.textedit"]})",
                 R"({"appId":"com.example.Notes","appName":"Notes","browser":false,"pid":412,"reason":"permission"})",
                 trust_calls},
        GateCase{"IdDifferingOnlyInCase", application("com.apple.textedit", "TextEdit"),
                 R"({"contentApps":["com.apple.textedit","com.apple.TextEdit"]})",
                 window_of("com.apple.textedit", "TextEdit"), window_calls},
        GateCase{"IdDifferingOnlyInCaseWithoutPermission",
                 overlay(application("COM.APPLE.TEXTEDIT", "TextEdit"), untrusted),
                 R"({"contentApps":["com.apple.textedit"]})",
                 R"({"appId":"COM.APPLE.TEXTEDIT","appName":"TextEdit","browser":false,"pid":412,"reason":"permission"})",
                 trust_calls},
        GateCase{"TextEditAsTheNameOnly", application("com.example.Editor", "com.apple.TextEdit"),
                 textedit_content_request, window_of("com.example.Editor", "com.apple.TextEdit"), window_calls}),
    CaseName{});

// The content record comes from the same request's desktop: a gate passed in
// one request lets nothing through in the next.
TEST(ContentGateAcrossRequests, IsDecidedForEachRequestAlone) {
    const Outcome out = run_json(textedit_desktop(), {textedit_content_request, "{}", textedit_content_request});
    ASSERT_EQ(out.replies.size(), 3u);
    EXPECT_EQ(out.replies[0], textedit_reply(hello));
    EXPECT_EQ(out.replies[1], textedit_reply());
    EXPECT_EQ(out.replies[2], textedit_reply(hello));
    EXPECT_EQ(out.calls.at(1), window_calls);
    EXPECT_EQ(out.calls.at(2), capture_calls);
}

}  // namespace
}  // namespace glance::e2e
