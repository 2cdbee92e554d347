// The examples shipped for parent-application developers: every desktop in
// examples/ answers examples/requests.jsonl with exactly the lines below, so
// that the examples cannot drift from what foveal-sim does.
#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "e2e_support.h"

namespace foveal::e2e {
namespace {

using Replies = std::vector<std::string>;

// The last example line is not JSON, so every desktop answers it this way, even the locked one.
const std::string unavailable = R"({"reason":"unavailable"})";
// An exclusion replaces the whole reply, identity included. Safari never gets it here: "textedit"
// does not match it and its pid is 620, not 412.
const std::string excluded = R"({"reason":"excluded"})";
// Shared by the desktops with a window, without one and without the permission, since an
// identity-only reply carries neither window fields nor a reason.
const std::string textedit_identity =
    R"({"appId":"com.apple.TextEdit","appName":"TextEdit","browser":false,"pid":412})";

// Replies to the lines of requests.jsonl, in order: {}, contentApps with
// TextEdit, identityOnly, excludedApps ["textedit"], ownPid 412, no JSON.
const std::map<std::string, Replies> expected = {
    {"textedit.json",
     {R"({"appId":"com.apple.TextEdit","appName":"TextEdit","browser":false,"pid":412,"title":"Notes.txt","url":"file:///Users/me/Notes.txt","windowId":"140737488355328"})",
      R"({"appId":"com.apple.TextEdit","appName":"TextEdit","browser":false,"content":{"body":"Hello, world","selection":"world","status":"captured","truncated":false},"pid":412,"title":"Notes.txt","url":"file:///Users/me/Notes.txt","windowId":"140737488355328"})",
      textedit_identity, excluded, excluded, unavailable}},
    {"secure-field.json",
     {R"({"appId":"com.apple.TextEdit","appName":"TextEdit","browser":false,"pid":412,"title":"Unlock Note","url":"file:///Users/me/Private.rtf","windowId":"140737488355329"})",
      R"({"appId":"com.apple.TextEdit","appName":"TextEdit","browser":false,"content":{"body":"","selection":"","status":"unsupported","truncated":false},"pid":412,"title":"Unlock Note","url":"file:///Users/me/Private.rtf","windowId":"140737488355329"})",
      textedit_identity, excluded, excluded, unavailable}},
    {"browser.json",
     {R"({"appId":"com.apple.Safari","appName":"Safari","browser":true,"pid":620})",
      R"({"appId":"com.apple.Safari","appName":"Safari","browser":true,"pid":620})",
      R"({"appId":"com.apple.Safari","appName":"Safari","browser":true,"pid":620})",
      R"({"appId":"com.apple.Safari","appName":"Safari","browser":true,"pid":620})",
      R"({"appId":"com.apple.Safari","appName":"Safari","browser":true,"pid":620})", unavailable}},
    {"locked.json",
     {R"({"reason":"locked"})", R"({"reason":"locked"})", R"({"reason":"locked"})", R"({"reason":"locked"})",
      R"({"reason":"locked"})", unavailable}},
    {"no-permission.json",
     {R"({"appId":"com.apple.TextEdit","appName":"TextEdit","browser":false,"pid":412,"reason":"permission"})",
      R"({"appId":"com.apple.TextEdit","appName":"TextEdit","browser":false,"content":{"body":"","selection":"","status":"permission","truncated":false},"pid":412,"reason":"permission"})",
      textedit_identity, excluded, excluded, unavailable}},
    {"no-window.json",
     {R"({"appId":"com.apple.TextEdit","appName":"TextEdit","browser":false,"pid":412,"reason":"no-window"})",
      R"({"appId":"com.apple.TextEdit","appName":"TextEdit","browser":false,"pid":412,"reason":"no-window"})",
      textedit_identity, excluded, excluded, unavailable}},
};

// Checks first that the table and the directory name the same desktops, then runs each desktop
// against the full request list and compares all replies in order.
TEST(Examples, EveryDesktopAnswersTheExampleRequestsAsDocumented) {
    const std::vector<std::string> requests = read_lines(source_path("examples/requests.jsonl"));
    // Replies are matched to requests by position, so adding or removing a request line means
    // changing this number and every list in the table.
    ASSERT_EQ(requests.size(), 6u);
    std::vector<std::string> found;
    // The extension must be exactly ".json", which keeps requests.jsonl from being taken for a
    // desktop.
    for (const auto& entry : std::filesystem::directory_iterator(source_path("examples")))
        if (entry.path().extension() == ".json") found.push_back(entry.path().filename().string());
    // Directory iteration has no specified order, while the map yields its names sorted; without
    // this sort the comparison could fail on equal sets.
    std::sort(found.begin(), found.end());
    std::vector<std::string> covered;
    for (const auto& [name, replies] : expected) covered.push_back(name);
    // Fails in both directions: for a desktop file without replies and for replies whose file is
    // gone. It is not fatal, so the desktops in the table are still run.
    EXPECT_EQ(found, covered) << "every example desktop needs its replies here";

    for (const auto& [name, replies] : expected) {
        // Adds the desktop's name to a failure, as the loop would otherwise not tell which one it
        // was.
        SCOPED_TRACE(name);
        const Outcome out = run_file(source_path("examples/" + name), requests);
        // Comparing whole vectors also catches a missing or surplus reply.
        EXPECT_EQ(out.replies, replies);
    }
}

}  // namespace
}  // namespace foveal::e2e
