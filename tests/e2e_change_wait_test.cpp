// Waits for a change answered by foveal-sim: a rewrite of the desktop file is
// the scripted desktop's announcement, so that a parent's watch loop can be
// tested without a desktop. The trace shows each wait with how it ended.
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "e2e_support.h"

namespace foveal::e2e {
namespace {

using Calls = std::vector<std::string>;

const std::string editor_desktop =
    R"({"frontmost":{"bundleIdentifier":"com.example.Editor","localizedName":"Editor","processIdentifier":77}})";
const std::string editor_reply =
    R"({"appId":"com.example.Editor","appName":"Editor","browser":false,"pid":77,"reason":"permission"})";
const Calls editor_calls{trace::session(), trace::frontmost(), trace::trusted()};

std::string wait_for_change(const std::string& known, int ms) {
    return R"({"waitForChange":)" + known + R"(,"waitMs":)" + std::to_string(ms) + "}";
}

std::string wait_ended(const char* how) {
    return std::string(R"({"call":"waitForAnnouncement","ended":")") + how + "\"}";
}

class WaitingSim : public ::testing::Test {
protected:
    void rewrite(const std::string& content) { dir_.write("desktop.json", content); }
    std::string path() const { return dir_.path() + "/desktop.json"; }

    // Returns once foveal-sim has written `count` trace lines: what it read
    // of the desktop before it began to wait is then in the trace.
    static void await_trace(const Sim& sim, std::size_t count) {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (sim.trace_lines().size() < count && std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_GE(sim.trace_lines().size(), count) << "foveal-sim did not take its snapshot";
    }

    TempDir dir_;
};

// A rewrite that changes nothing compared (another bundle dictionary) is
// waited through; the one that brings another application in front is
// answered with its snapshot, in the same request.
TEST_F(WaitingSim, ARewriteOfTheDesktopFileIsAnAnnouncement) {
    rewrite(editor_desktop);
    Sim sim(path());
    EXPECT_EQ(sim.ask("{}"), editor_reply);
    sim.send(wait_for_change(editor_reply, 60000));
    const std::size_t before = 4 + editor_calls.size();
    await_trace(sim, before);
    rewrite(R"({"frontmost":{"bundleIdentifier":"com.example.Editor","localizedName":"Editor",)"
            R"("processIdentifier":77},"session":{}})");
    await_trace(sim, before + 1 + editor_calls.size());
    rewrite(textedit_desktop().dump());
    EXPECT_EQ(sim.reply(), textedit_reply());
    const Outcome out = sim.finish();
    ASSERT_EQ(out.calls.size(), 2u);
    Calls expected = editor_calls;
    expected = plus(expected, {wait_ended("announced")});
    expected = plus(expected, editor_calls);
    expected = plus(expected, {wait_ended("announced")});
    expected = plus(expected, textedit_window_calls());
    EXPECT_EQ(out.calls[1], expected);
}

TEST_F(WaitingSim, TheNextLineEndsAWaitAndIsAnsweredAfterIt) {
#ifdef FOVEAL_SIM_UNDER_WINE
    // foveal-sim.exe looks for the next line by peeking into its standard
    // input as a Windows pipe; the pipe Wine hands it from here cannot be
    // peeked, so the wait lasts to its end.
    GTEST_SKIP() << "the next line ends no wait under Wine";
#endif
    rewrite(editor_desktop);
    Sim sim(path());
    sim.send(wait_for_change(editor_reply, 60000));
    await_trace(sim, editor_calls.size());
    EXPECT_EQ(sim.ask(R"({"identityOnly":true})"), editor_reply);
    EXPECT_EQ(sim.reply(), R"({"appId":"com.example.Editor","appName":"Editor","browser":false,"pid":77})");
    const Outcome out = sim.finish();
    ASSERT_EQ(out.calls.size(), 2u);
    EXPECT_EQ(out.calls[0], plus(plus(editor_calls, {wait_ended("input")}), editor_calls));
    EXPECT_EQ(out.calls[1], (Calls{trace::session(), trace::frontmost()}));
}

TEST_F(WaitingSim, AQuietWaitEndsAtItsTimeWithOneReply) {
    rewrite(editor_desktop);
    Sim sim(path());
    EXPECT_EQ(sim.ask(wait_for_change(editor_reply, 50)), editor_reply);
    // Answered before it was given up on: the changed reply comes at once.
    EXPECT_EQ(sim.ask(wait_for_change(R"({"appId":"com.example.Editor"})", 60000)), editor_reply);
    const Outcome out = sim.finish();
    ASSERT_EQ(out.calls.size(), 2u);
    EXPECT_EQ(out.calls[0], plus(plus(editor_calls, {wait_ended("deadline")}), editor_calls));
    EXPECT_EQ(out.calls[1], editor_calls);
}

// The request number does not move while a request waits: a sequence's
// element stays the one its request sees.
TEST_F(WaitingSim, AWaitIsOneRequestOfASequence) {
    rewrite(R"({"sequence":[)" + editor_desktop + R"(,{}]})");
    Sim sim(path());
    EXPECT_EQ(sim.ask(wait_for_change(editor_reply, 50)), editor_reply);
    EXPECT_EQ(sim.ask(wait_for_change(editor_reply, 50)), R"({"reason":"no-window"})");
    sim.finish();
}

}  // namespace
}  // namespace foveal::e2e
