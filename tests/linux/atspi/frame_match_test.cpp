#include "platform/linux/atspi/frame_match.h"

#include <vector>

#include <gtest/gtest.h>

namespace foveal::platform::linux_desktop {
namespace {

FrameFacts active(std::optional<std::string> name) { return {true, true, std::move(name)}; }
FrameFacts showing(std::optional<std::string> name) { return {false, true, std::move(name)}; }
FrameFacts hidden(std::optional<std::string> name) { return {false, false, std::move(name)}; }

TEST(FrameMatch, TheFrameThatIsTheServersWindow) {
    struct Case {
        const char* what;
        std::vector<FrameFacts> frames;
        std::optional<std::string> title;
        std::optional<std::size_t> frame;
    };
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

}  // namespace
}  // namespace foveal::platform::linux_desktop
