/*
 * Checks that an application id is read from an object path of GTK 4's form, the id's parts
 * followed by a11y, and that other paths give none.
 */
#include "platform/linux/atspi/front_frame.h"

#include <gtest/gtest.h>

namespace foveal::platform::linux_desktop {
namespace {

TEST(FrontFrame, ApplicationIdFromAGtk4Path) {
    // One part before a11y is too few for an id, so /org/a11y/... and /single/a11y/1 give nothing;
    // an empty part or a missing leading slash is refused too.
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"/org/gnome/TextEditor/a11y/61ddd128_3d71_422a_bb4f_b5e168d02be8", "org.gnome.TextEditor"},
        {"/org/example/App/a11y/1", "org.example.App"},
        {"/org/a11y/atspi/accessible/1", std::nullopt},
        {"/org/a11y/atspi/accessible/root", std::nullopt},
        {"/a11y/1", std::nullopt},
        {"/single/a11y/1", std::nullopt},
        {"/org//App/a11y/1", std::nullopt},
        {"org/gnome/App/a11y/1", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [path, id] : cases) EXPECT_EQ(application_id_of_path(path), id) << path;
}

}  // namespace
}  // namespace foveal::platform::linux_desktop
