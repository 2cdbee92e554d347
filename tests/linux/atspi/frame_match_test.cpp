/*
 * Runs two functions over tables of cases, each row giving the facts of some frames, a window's
 * title and the index of the frame that stands for that window, or nothing where no frame may be
 * picked. frame_of_window lets a sole ACTIVE frame win although its name differs from the title.
 * frame_of_compositor_window goes by the title and uses ACTIVE just to settle a tie, falling back
 * to a frame that stands alone. The rows are independent of each other, and their text names the
 * one that failed.
 */
#include "platform/linux/atspi/frame_match.h"

#include <vector>

#include <gtest/gtest.h>

namespace foveal::platform::linux_desktop {
namespace {

// The flags stand in the order active, showing, so an active frame is a showing one too. A name of
// nullopt is a frame that gives none, which the cases keep apart from an empty name.
FrameFacts active(std::optional<std::string> name) { return {true, true, std::move(name)}; }
FrameFacts showing(std::optional<std::string> name) { return {false, true, std::move(name)}; }
FrameFacts hidden(std::optional<std::string> name) { return {false, false, std::move(name)}; }

// A showing frame named exactly as the title wins, ACTIVE decides between equal names, and if no
// name is equal the sole active frame is taken. With "first" and "second" both active and the
// title "third", no step leaves a single frame, so the answer is nothing.
TEST(FrameMatch, TheFrameThatIsTheServersWindow) {
    struct Case {
        const char* what;
        std::vector<FrameFacts> frames;
        std::optional<std::string> title;
        std::optional<std::size_t> frame;
    };
    // The index counts from 0 within the row: Konsole's active frame stands behind the dialog,
    // hence 1. Without a title the choice rests on ACTIVE alone.
    const Case cases[] = {
        {"named as the window", {active("notes.txt - Text Editor")}, "notes.txt - Text Editor", 0},
        {"KWrite: the frame's name is not the window's", {active("notes.txt ")}, "notes.txt  — KWrite", 0},
        {"Kate: the frame has an empty name", {active("")}, "Kate", 0},
        {"Konsole, with a dialog showing", {showing("Settings"), active("~ : bash")}, "~ : bash — Konsole", 1},
        {"a frame without a name", {active(std::nullopt)}, "Notes", 0},
        {"no title from the server", {active("Notes")}, std::nullopt, 0},
        {"the named one while another still says active", {active("first"), showing("second")}, "second", 1},
        {"the active one of two named alike", {showing("Untitled"), active("Untitled")}, "Untitled", 1},
        {"two named alike, neither active", {showing("Untitled"), showing("Untitled")}, "Untitled", std::nullopt},
        {"two named alike, both active", {active("Untitled"), active("Untitled")}, "Untitled", std::nullopt},
        {"two active, one named as the window", {active("first"), active("second")}, "second", 1},
        {"two active, neither named as the window", {active("first"), active("second")}, "third", std::nullopt},
        {"only a showing frame, named otherwise", {showing("other")}, "Notes", std::nullopt},
        {"a hidden frame named as the window", {hidden("Notes")}, "Notes", std::nullopt},
        {"a hidden frame beside the active one", {hidden("Notes"), active("notes ")}, "Notes", 1},
        {"no frames", {}, "Notes", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(frame_of_window(c.frames, c.title), c.frame) << c.what;
}

// On Wayland the compositor's window, among its process's frames: the one
// its title names, never the one that merely says ACTIVE (between two
// windows of one process the toolkit reports a switch after the
// compositor); nothing when the windows cannot be told apart.
TEST(FrameMatch, TheFrameThatIsTheCompositorsWindow) {
    // The title is a plain string here, so this function has no case of a missing title.
    struct Case {
        const char* what;
        std::vector<FrameFacts> frames;
        std::string title;
        std::optional<std::size_t> frame;
    };
    // A name may also match by beginning the title, and the longest such name wins: for "notes.txt
    // — KWrite" both "notes" and "notes.txt " fit, and 10 characters beat 5. Two of equal length
    // leave nothing to choose by.
    const Case cases[] = {
        {"the switch not yet reported by the toolkit",
         {active("First notes"), showing("Second window")},
         "Second window",
         1},
        {"the switch reported", {showing("First notes"), active("Second window")}, "Second window", 1},
        {"the active one of two named alike", {showing("Untitled"), active("Untitled")}, "Untitled", 1},
        {"two named alike, neither active", {showing("Untitled"), showing("Untitled")}, "Untitled", std::nullopt},
        {"KWrite: the frame's name begins the window's", {active("notes.txt ")}, "notes.txt  — KWrite", 0},
        {"two KWrite windows, the other still active", {active("a.txt "), showing("b.txt ")}, "b.txt  — KWrite", 1},
        {"the longest name that begins the title", {showing("notes"), showing("notes.txt ")}, "notes.txt  — KWrite", 1},
        {"two as long that begin it", {showing("notes "), showing("notes ")}, "notes  — KWrite", std::nullopt},
        {"Kate: the only frame, with an empty name", {active("")}, "Kate", 0},
        {"the only frame, named otherwise", {showing("Notes")}, "Something else", 0},
        {"two frames named otherwise, one active", {active("one"), showing("two")}, "three", std::nullopt},
        // Not shown yet, or no more: neither is the window for sure.
        {"the named frame hidden beside another",
         {hidden("Second window"), active("First notes")},
         "Second window",
         std::nullopt},
        {"none at all", {}, "Notes", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(frame_of_compositor_window(c.frames, c.title), c.frame) << c.what;
    // Of the frames events named alone, only one named as the window counts.
    const std::vector<FrameFacts> named_by_events{active("First notes")};
    // frame_named has no fallback to a lone frame: being alone in a list gathered from events does
    // not show that the process has no other frame.
    EXPECT_EQ(frame_named(named_by_events, "First notes"), 0u);
    EXPECT_EQ(frame_named(named_by_events, "Second window"), std::nullopt);
}

}  // namespace
}  // namespace foveal::platform::linux_desktop
