// What foveal-sim adds to the request loop: a sequence of desktops, one per
// request, and a desktop file that is read again when it is rewritten while
// foveal-sim runs.
#include <algorithm>
#include <string>
#include <vector>

#include "e2e_support.h"

namespace foveal::e2e {
namespace {

using Calls = std::vector<std::string>;

const std::string locked_desktop = R"({"session":{"CGSSessionScreenIsLocked":true}})";
const std::string editor_desktop =
    R"({"frontmost":{"bundleIdentifier":"com.example.Editor","localizedName":"Editor","processIdentifier":77}})";
const std::string editor_reply =
    R"({"appId":"com.example.Editor","appName":"Editor","browser":false,"pid":77,"reason":"permission"})";
const std::string editor_identity = R"({"appId":"com.example.Editor","appName":"Editor","browser":false,"pid":77})";
const std::string locked = R"({"reason":"locked"})";
const std::string no_window = R"({"reason":"no-window"})";

std::string sequence(const std::vector<std::string>& desktops) {
    std::string text = R"({"sequence":[)";
    for (std::size_t i = 0; i < desktops.size(); ++i) text += (i ? "," : "") + desktops[i];
    return text + "]}";
}

TEST(DesktopSequence, GivesRequestIItsElementIAndRepeatsTheLast) {
    const Outcome out = run_desktop(sequence({locked_desktop, "{}", editor_desktop}),
                                    {"{}", "{}", "{}", R"({"identityOnly":true})", "{}"});
    EXPECT_EQ(out.replies, (std::vector<std::string>{locked, no_window, editor_reply, editor_identity, editor_reply}));
    ASSERT_EQ(out.calls.size(), 5u);
    EXPECT_EQ(out.calls[0], Calls{trace::session()});
    EXPECT_EQ(out.calls[1], (Calls{trace::session(), trace::frontmost()}));
}

// Every line is a request and has its number, refused lines too.
TEST(DesktopSequence, CountsRefusedLinesAsRequests) {
    const Outcome out = run_desktop(sequence({locked_desktop, locked_desktop, editor_desktop}), {"{}", "[]", "{}"});
    EXPECT_EQ(out.replies, (std::vector<std::string>{locked, R"({"reason":"unavailable"})", editor_reply}));
}

// The harness writes a line, reads its reply and only then rewrites the file;
// each content differs in size from the one before, so that the change is
// seen whatever the resolution of modification times.
class RewrittenDesktop : public ::testing::Test {
protected:
    void rewrite(const std::string& content) {
        ASSERT_NE(content.size(), last_size_) << "a rewrite must change the file's size";
        last_size_ = content.size();
        dir_.write("desktop.json", content);
    }
    std::string path() const { return dir_.path() + "/desktop.json"; }

    TempDir dir_;
    std::size_t last_size_ = 0;
};

TEST_F(RewrittenDesktop, SwitchesTheDesktopForTheNextRequest) {
    rewrite(editor_desktop);
    Sim sim(path());
    EXPECT_EQ(sim.ask("{}"), editor_reply);
    EXPECT_EQ(sim.ask("{}"), editor_reply);
    rewrite(textedit_desktop().dump());
    EXPECT_EQ(sim.ask("{}"), textedit_reply());
    rewrite(locked_desktop);
    EXPECT_EQ(sim.ask(R"({"identityOnly":true})"), locked);
    const Outcome out = sim.finish();
    EXPECT_EQ(out.calls.at(2), textedit_window_calls());
}

TEST_F(RewrittenDesktop, AnInvalidRewriteIsReportedOnceAndShowsAnEmptyDesktop) {
    rewrite(editor_desktop);
    Sim sim(path());
    EXPECT_EQ(sim.ask("{}"), editor_reply);
    rewrite(R"({"trusted":"yes"})");
    EXPECT_EQ(sim.ask(R"({"identityOnly":true})"), no_window);
    rewrite(editor_desktop);
    EXPECT_EQ(sim.ask("{}"), editor_reply);
    const Outcome out = sim.finish({}, Errors::allowed);
    // No session and no frontmost application for the request that met the
    // invalid file.
    EXPECT_EQ(out.calls.at(1), (Calls{trace::session(), trace::frontmost()}));
    const std::string prefix = "foveal-sim: " + path() + ": ";
    EXPECT_EQ(out.errors.compare(0, prefix.size(), prefix), 0) << out.errors;
    EXPECT_EQ(std::count(out.errors.begin(), out.errors.end(), '\n'), 1) << out.errors;
    EXPECT_EQ(out.errors.back(), '\n');
}

// Requests are counted from the start of foveal-sim, not from the last read
// of the file.
TEST_F(RewrittenDesktop, ASequenceWrittenLaterIsIndexedByTheRequestCount) {
    rewrite(editor_desktop);
    Sim sim(path());
    EXPECT_EQ(sim.ask("{}"), editor_reply);
    EXPECT_EQ(sim.ask("{}"), editor_reply);
    rewrite(sequence({locked_desktop, locked_desktop, editor_desktop, "{}"}));
    EXPECT_EQ(sim.ask("{}"), editor_reply);
    EXPECT_EQ(sim.ask("{}"), no_window);
    EXPECT_EQ(sim.ask("{}"), no_window);
    sim.finish();
}

}  // namespace
}  // namespace foveal::e2e
