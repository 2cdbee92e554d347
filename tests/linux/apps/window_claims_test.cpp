/*
 * Feeds raw window class values, names separated by zero bytes, to window_class_names and checks
 * which name lands in which field.
 */
#include "platform/linux/apps/window_claims.h"

#include <gtest/gtest.h>

namespace foveal::platform::linux_desktop {
namespace {

using namespace std::string_view_literals;

TEST(WindowClaims, SplitsTheWindowClassIntoItsNames) {
    struct Case {
        std::string_view value;
        std::optional<std::string> instance;
        std::optional<std::string> klass;
    };
    // Position decides: the first name is the instance, the second the class, and further ones are
    // ignored. The sv suffix keeps the embedded zeros.
    const Case cases[] = {
        {"gedit\0Gedit\0"sv, "gedit", "Gedit"},
        {"gedit\0Gedit"sv, "gedit", "Gedit"},  // no terminating zero
        {"navigator\0firefox\0extra\0"sv, "navigator", "firefox"},
        {"\0Gedit\0"sv, std::nullopt, "Gedit"},  // no instance
        {"gedit\0\0"sv, "gedit", std::nullopt},  // no class
        {"gedit"sv, "gedit", std::nullopt},
        {""sv, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto claims = window_class_names(c.value);
        EXPECT_EQ(claims.instance_name, c.instance) << c.value;
        EXPECT_EQ(claims.class_name, c.klass) << c.value;
        // A window class never fills in the application id.
        EXPECT_FALSE(claims.application_id);
    }
}

}  // namespace
}  // namespace foveal::platform::linux_desktop
