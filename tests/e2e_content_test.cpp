// The content gate, end to end: only "com.apple.TextEdit", and only when the
// request lists its lower-cased id in contentApps, gets a content record; no
// other application's text is ever asked for.
#include <optional>
#include <string>
#include <vector>

#include "e2e_runner.h"

namespace foveal::e2e {
namespace {

// Runs a table of requests against a simulated TextEdit desktop and checks both the reply and the
// exact platform calls each one causes. Each case lays a small patch over the shared desktop, so
// an empty patch leaves TextEdit frontmost, and then names a request, its expected reply and its
// expected calls. The call lists build on one another: the shorter ones are prefixes of the window
// calls and the longest extends them, so they show where a request stopped. The last test sends
// several requests through a single run to show that the gate is decided afresh.
const std::string hello = captured("Hello, world", "world", false);
// The content record is present but empty, and the permission problem appears twice: as the
// record's status and as the reason of the whole reply.
const std::string permission_with_content =
    R"({"appId":"com.apple.TextEdit","appName":"TextEdit","browser":false,)"
    R"("content":{"body":"","selection":"","status":"permission","truncated":false},"pid":412,"reason":"permission"})";
const std::string permission_only =
    R"({"appId":"com.apple.TextEdit","appName":"TextEdit","browser":false,"pid":412,"reason":"permission"})";

const Calls window_calls = textedit_window_calls();
// A request without the permission ends after the fifth window call. This copies from
// window_calls, so it must stay defined below it, and that list must hold at least five entries.
const Calls trust_calls(window_calls.begin(), window_calls.begin() + 5);
// A capture makes all the window calls first, then eleven more. The numbers follow from the text:
// "Hello, world" has 12 units, so the body is read as (0, 12), and "world" starts at 7 and is 5
// long, hence (7, 5).
const Calls capture_calls = plus(
    window_calls, {trace::attribute("app", "AXFocusedUIElement"), trace::attribute("body", "AXRole"),
                   trace::attribute("body", "AXSubrole"), trace::attribute("body", "AXWindow"), trace::equal("win"),
                   trace::attribute("body", "AXNumberOfCharacters"), trace::range_value(0, 12),
                   trace::string_for_range("body", 0, 12), trace::attribute("body", "AXSelectedTextRange"),
                   trace::range_value(7, 5), trace::string_for_range("body", 7, 5)});

// A patch that replaces only the id and the name. The process id and the window still come from
// the TextEdit desktop, which is why the replies for other applications keep pid 412 and
// Notes.txt.
Json application(const char* bundle_id, const char* name) {
    return {{"frontmost", {{"bundleIdentifier", bundle_id}, {"localizedName", name}}}};
}
// The window reply of another application on the TextEdit desktop.
std::string window_of(const std::string& app_id, const std::string& name) {
    // The arguments are pasted into the JSON unescaped, so they must not contain quotes or
    // backslashes.
    return R"({"appId":")" + app_id + R"(","appName":")" + name +
           R"(","browser":false,"pid":412,"title":"Notes.txt","url":"file:///Users/me/Notes.txt","windowId":"140737488355328"})";
}

// Entries of contentApps are matched as written against the lower-cased id, so
// "com.apple.TextEdit" in the list does not match. One entry of the wrong type voids the whole
// list: ["com.apple.textedit",1] gives no content although the right id is in it, yet the window
// reply is still given. Identity-only requests stop one call earlier than those lacking the
// permission, so they carry no reason.
const std::vector<Case> content_gate_text_edit = table(
    "ContentGateTextEdit",
    laid_over(
        textedit_desktop(),
        {Case{"Listed", Json::object(), textedit_content_request, textedit_reply(hello), capture_calls},
         Case{"ListedAmongOthers", Json::object(), R"({"contentApps":["com.example.notes","com.apple.textedit"]})",
              textedit_reply(hello), capture_calls},
         Case{"NotListed", Json::object(), "{}", textedit_reply(), window_calls},
         Case{"ListedInItsOwnMixedCase", Json::object(), R"({"contentApps":["com.apple.TextEdit"]})", textedit_reply(),
              window_calls},
         Case{"ListedUpperCase", Json::object(), R"({"contentApps":["COM.APPLE.TEXTEDIT"]})", textedit_reply(),
              window_calls},
         Case{"AListWithANumber", Json::object(), R"({"contentApps":["com.apple.textedit",1]})", textedit_reply(),
              window_calls},
         Case{"AStringInsteadOfAList", Json::object(), R"({"contentApps":"com.apple.textedit"})", textedit_reply(),
              window_calls},
         // Without the permission the record only says so, and nothing is read.
         Case{"PermissionMissingListed", untrusted, textedit_content_request, permission_with_content, trust_calls},
         Case{"PermissionMissingNotListed", untrusted, R"({"contentApps":["com.apple.TextEdit"]})", permission_only,
              trust_calls},
         Case{"IdentityOnlyListed", Json::object(), R"({"identityOnly":true,"contentApps":["com.apple.textedit"]})",
              R"({"appId":"com.apple.TextEdit","appName":"TextEdit","browser":false,"pid":412})",
              Calls(window_calls.begin(), window_calls.begin() + 4)},
         // The id is TextEdit's whichever source gave it.
         Case{"TextEditByItsExecutableName",
              {{"frontmost",
                {{"bundleIdentifier", nullptr},
                 {"executableURL", "file:///System/Applications/TextEdit.app/Contents/MacOS/com.apple.TextEdit"}}}},
              textedit_content_request,
              textedit_reply(hello),
              capture_calls}}));
INSTANTIATE_TEST_SUITE_P(ContentGateTextEdit, EndToEnd, ::testing::ValuesIn(content_gate_text_edit), CaseName{});

// Any other application: no content, whatever contentApps holds, and the
// focused element is never asked for.
const std::vector<Case> content_gate_other_applications = table(
    "ContentGateOtherApplications",
    laid_over(
        textedit_desktop(),
        {Case{"ListedByItsLowerCasedId", application("com.example.Notes", "Notes"),
              R"({"contentApps":["com.example.notes"]})", window_of("com.example.Notes", "Notes"), window_calls},
         Case{"ListedWithoutPermission", overlay(application("com.example.Notes", "Notes"), untrusted),
              R"({"contentApps":["com.example.notes","com.apple.textedit"]})",
              R"({"appId":"com.example.Notes","appName":"Notes","browser":false,"pid":412,"reason":"permission"})",
              trust_calls},
         Case{"IdDifferingOnlyInCase", application("com.apple.textedit", "TextEdit"),
              R"({"contentApps":["com.apple.textedit","com.apple.TextEdit"]})",
              window_of("com.apple.textedit", "TextEdit"), window_calls},
         Case{"IdDifferingOnlyInCaseWithoutPermission",
              overlay(application("COM.APPLE.TEXTEDIT", "TextEdit"), untrusted),
              R"({"contentApps":["com.apple.textedit"]})",
              R"({"appId":"COM.APPLE.TEXTEDIT","appName":"TextEdit","browser":false,"pid":412,"reason":"permission"})",
              trust_calls},
         Case{"TextEditAsTheNameOnly", application("com.example.Editor", "com.apple.TextEdit"),
              textedit_content_request, window_of("com.example.Editor", "com.apple.TextEdit"), window_calls}}));
// An id must pass two tests, and these cases separate them: "com.apple.textedit" lower-cases to a
// listed entry but is not exactly TextEdit's id, so it gets no content. Without the permission the
// replies also lack the content record that a listed TextEdit would get.
INSTANTIATE_TEST_SUITE_P(ContentGateOtherApplications, EndToEnd, ::testing::ValuesIn(content_gate_other_applications),
                         CaseName{});

// The content record comes from the same request's desktop: a gate passed in
// one request lets nothing through in the next.
TEST(ContentGateAcrossRequests, IsDecidedForEachRequestAlone) {
    const Outcome out = run_json(textedit_desktop(), {textedit_content_request, "{}", textedit_content_request});
    // Fatal on a mismatch, because the indexing below would otherwise read past the end of the
    // replies.
    ASSERT_EQ(out.replies.size(), 3u);
    EXPECT_EQ(out.replies[0], textedit_reply(hello));
    EXPECT_EQ(out.replies[1], textedit_reply());
    EXPECT_EQ(out.replies[2], textedit_reply(hello));
    // The middle request must stop at the window calls; a gate left open by the first would show
    // up here as extra calls.
    EXPECT_EQ(out.calls.at(1), window_calls);
    // The third request reads everything again, so its text cannot be a leftover from the first.
    EXPECT_EQ(out.calls.at(2), capture_calls);
}

}  // namespace
}  // namespace foveal::e2e
