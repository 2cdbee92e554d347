// Requests that wait for a change, answered by the macOS backend over the
// stand-in, in foveal's macOS loop: each of the stand-in's announcements (its
// sequence's next desktop) prompts a new snapshot inside the same request
// and pool, and a change is answered with what it shows.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "standin_fixture.h"

namespace foveal::macos::testing {
namespace {

Json editor(const std::string& title) {
    return Json{{"frontmost",
                 {{"bundleIdentifier", "org.example.Editor"}, {"localizedName", "Editor"}, {"processIdentifier", 7}}},
                {"trusted", true},
                {"elements",
                 {{"app", {{"attributes", {{"AXFocusedWindow", {{"element", "win"}}}}}}},
                  {"win", {{"hash", 99}, {"attributes", {{"AXTitle", {{"string", title}}}}}}}}}};
}

std::string reply_for(const std::string& title) {
    return R"({"appId":"org.example.Editor","appName":"Editor","browser":false,"pid":7,"title":")" + title +
           R"(","windowId":"99"})";
}

std::string waiting_from(const std::string& title, int ms) {
    return R"({"waitForChange":)" + reply_for(title) + R"(,"waitMs":)" + std::to_string(ms) + "}";
}

long count(const std::vector<std::string>& calls, const std::string& name) {
    return std::count_if(calls.begin(), calls.end(),
                         [&](const std::string& call) { return call.find("\"" + name + "\"") != std::string::npos; });
}

// An announcement that changes nothing compared is waited through; the one
// after it, to another title, answers the request.
TEST(MacOSWait, AnswersTheAnnouncementThatChangesTheTitle) {
    StandIn standin(Json{{"sequence", {editor("Notes"), editor("Notes"), editor("Letter")}}});
    EXPECT_EQ(standin.serve({waiting_from("Notes", 60000)}), std::vector<std::string>{reply_for("Letter")});
    const auto& calls = standin.world().calls();
    EXPECT_EQ(count(calls, "runUntilAnnounced"), 2);
    // One request: one pool and one end line around its three snapshots.
    EXPECT_EQ(count(calls, "autoreleasepool.push"), 1);
    EXPECT_EQ(count(calls, "frontmostApplication"), 3);
}

// With nothing left to announce the wait lasts until the input says more:
// here its end, which the loop answers with the snapshot of that moment.
TEST(MacOSWait, EndsWithTheInputAndAnswersOnce) {
    StandIn standin(editor("Notes"));
    EXPECT_EQ(standin.serve({waiting_from("Notes", 60000)}), std::vector<std::string>{reply_for("Notes")});
    EXPECT_EQ(count(standin.world().calls(), "runUntilAnnounced"), 1);
}

TEST(MacOSWait, AChangeAlreadyThereIsAnsweredWithoutWaiting) {
    StandIn standin(editor("Letter"));
    EXPECT_EQ(standin.serve({waiting_from("Notes", 60000)}), std::vector<std::string>{reply_for("Letter")});
    EXPECT_EQ(count(standin.world().calls(), "runUntilAnnounced"), 0);
}

}  // namespace
}  // namespace foveal::macos::testing
