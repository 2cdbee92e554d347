#include "platform/linux/atspi/active_frames.h"

#include <gtest/gtest.h>

namespace foveal::platform::linux_desktop {
namespace {

using Change = ActiveFrames::Change;

const ObjectPath editor{":1.5", "/org/gnome/TextEditor/a11y/frame"};
const ObjectPath pad{":1.7", "/org/a11y/atspi/accessible/1"};
const ObjectPath qt{":1.9", "/org/a11y/atspi/accessible/2"};
const ObjectPath shell{":1.2", "/org/a11y/atspi/accessible/3"};

// A frame a reading of all frames found ACTIVE without any event (it was
// active before foveal listened) stays among the candidates, so that it is
// weighed beside the frame the events keep naming; it outranks no frame
// seen activated.
TEST(ActiveFrames, AFrameFoundActiveWithoutAnEventStaysInView) {
    ActiveFrames frames;
    frames.found_active(qt);
    frames.arrived(editor, Change::activated);
    frames.take_events();
    for (int i = 0; i < 10; ++i) frames.arrived(editor, Change::activated);
    frames.take_events();
    EXPECT_EQ(frames.candidates(4), (std::vector<ObjectPath>{editor, qt}));
    EXPECT_EQ(frames.frontmost({qt, editor}), editor);
    EXPECT_EQ(frames.frontmost({qt}), qt);
}

TEST(ActiveFrames, EventsCountOnlyOnceTakenIn) {
    ActiveFrames frames;
    frames.arrived(editor, Change::activated);
    EXPECT_TRUE(frames.candidates(4).empty());
    frames.take_events();
    EXPECT_EQ(frames.candidates(4), std::vector<ObjectPath>{editor});
}

// The order in which frames are worth reading: the latest activation first,
// whatever came after it; the first of them that says ACTIVE is in front.
TEST(ActiveFrames, CandidatesPutTheLatestActivationFirst) {
    struct Case {
        const char* name;
        std::vector<std::pair<ObjectPath, Change>> events;
        std::vector<ObjectPath> expected;
    };
    const Case cases[] = {
        {"switch between two",
         {{editor, Change::activated}, {editor, Change::deactivated}, {pad, Change::activated}},
         {pad, editor}},
        // Events of two applications interleave: the new one's activation
        // came before the old one's deactivation.
        {"interleaved",
         {{editor, Change::activated}, {pad, Change::activated}, {editor, Change::deactivated}},
         {pad, editor}},
        // A spurious pair (activate, then deactivate at once) leaves the frame
        // the first candidate: only its state can say it is not in front.
        {"spurious pair",
         {{editor, Change::activated}, {qt, Change::activated}, {qt, Change::deactivated}},
         {qt, editor}},
        {"duplicate activations",
         {{qt, Change::activated}, {editor, Change::activated}, {qt, Change::activated}},
         {qt, editor}},
        {"all deactivated",
         {{editor, Change::activated},
          {pad, Change::activated},
          {pad, Change::deactivated},
          {editor, Change::deactivated}},
         {pad, editor}},
    };
    for (const Case& c : cases) {
        ActiveFrames frames;
        for (const auto& [frame, change] : c.events) frames.arrived(frame, change);
        frames.take_events();
        EXPECT_EQ(frames.candidates(8), c.expected) << c.name;
        EXPECT_EQ(frames.candidates(1), std::vector<ObjectPath>{c.expected.front()}) << c.name;
        // The first candidate is the one `frontmost` picks when all say ACTIVE.
        EXPECT_EQ(frames.frontmost(c.expected), c.expected.front()) << c.name;
    }
}

// The states decide which frames are active; the events only rank them.
TEST(ActiveFrames, FrontmostIsTheLastActivatedOfTheActiveOnes) {
    ActiveFrames frames;
    frames.arrived(editor, Change::activated);
    frames.arrived(pad, Change::activated);
    frames.arrived(pad, Change::deactivated);  // a spurious pair's second half
    frames.take_events();
    // Both still say ACTIVE: the later activation wins, whatever came after.
    EXPECT_EQ(frames.frontmost({editor, pad}), pad);
    EXPECT_EQ(frames.frontmost({pad, editor}), pad);
    // Only one says ACTIVE: it wins, whatever the events said.
    EXPECT_EQ(frames.frontmost({editor}), editor);
    EXPECT_EQ(frames.frontmost({}), std::nullopt);
    // Frames never seen activated come after, in the order given.
    EXPECT_EQ(frames.frontmost({qt, shell}), qt);
    EXPECT_EQ(frames.frontmost({shell, qt}), shell);
    EXPECT_EQ(frames.frontmost({qt, editor}), editor);
}

TEST(ActiveFrames, AFrameFoundByReadingAllFramesIsLookedAtFirst) {
    ActiveFrames frames;
    frames.arrived(editor, Change::activated);
    frames.take_events();
    frames.confirmed(qt);
    EXPECT_EQ(frames.candidates(8), (std::vector<ObjectPath>{qt, editor}));
    EXPECT_EQ(frames.frontmost({editor, qt}), qt);
    // A later activation still wins over the confirmation.
    frames.arrived(editor, Change::activated);
    frames.take_events();
    EXPECT_EQ(frames.frontmost({editor, qt}), editor);
}

TEST(ActiveFrames, ApplicationsThatLeftAreForgotten) {
    ActiveFrames frames;
    frames.arrived(editor, Change::activated);
    frames.arrived(pad, Change::activated);
    frames.take_events();
    frames.keep_only({":1.5"});
    EXPECT_EQ(frames.candidates(8), std::vector<ObjectPath>{editor});
    frames.clear();
    EXPECT_TRUE(frames.candidates(8).empty());
}

TEST(ActiveFrames, HoldsABoundedNumberOfFramesAndEvents) {
    ActiveFrames frames;
    for (std::size_t i = 0; i < activation_arrivals_limit * 4; ++i)
        frames.arrived({":1." + std::to_string(i), "/frame"}, Change::activated);
    frames.take_events();
    const auto known = frames.candidates(activation_arrivals_limit * 4);
    EXPECT_EQ(known.size(), activation_frames_limit);
    // The latest survive the flood.
    EXPECT_EQ(known.front().bus_name, ":1." + std::to_string(activation_arrivals_limit * 4 - 1));
    // Events without a frame are no frame.
    frames.clear();
    frames.arrived({"", "/x"}, Change::activated);
    frames.arrived({":1.1", ""}, Change::activated);
    frames.take_events();
    EXPECT_TRUE(frames.candidates(8).empty());
}

}  // namespace
}  // namespace foveal::platform::linux_desktop
