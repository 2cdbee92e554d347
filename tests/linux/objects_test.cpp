#include "platform/linux/objects.h"

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "platform/linux/focus_tracker.h"

namespace glance::platform::linux_desktop {
namespace {

// An object as libatspi makes it, without a bus: only its application's
// connection name and its path, either of which may be missing.
GObjectHandle<AtspiAccessible> object(const char* application, const char* path) {
    auto* accessible = static_cast<AtspiAccessible*>(g_object_new(ATSPI_TYPE_ACCESSIBLE, nullptr));
    if (application) {
        auto* app = static_cast<AtspiApplication*>(g_object_new(ATSPI_TYPE_APPLICATION, nullptr));
        app->bus_name = g_strdup(application);
        ATSPI_OBJECT(accessible)->app = app;
    }
    if (path) ATSPI_OBJECT(accessible)->path = g_strdup(path);
    return GObjectHandle<AtspiAccessible>(accessible);
}

TEST(Objects, KeyNamesConnectionAndPathOrNothing) {
    struct Case {
        const char* application;
        const char* path;
        std::optional<std::string> key;
    };
    const Case cases[] = {
        {":1.5", "/org/a11y/atspi/accessible/12", std::string(":1.5\n/org/a11y/atspi/accessible/12")},
        {":1.5", nullptr, std::nullopt},
        {nullptr, "/org/a11y/atspi/accessible/12", std::nullopt},
        {nullptr, nullptr, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto made = object(c.application, c.path);
        EXPECT_EQ(object_key(made.get()), c.key) << (c.application ? c.application : "(none)") << " "
                                                 << (c.path ? c.path : "(none)");
        // The element that stands for the object names it by the same key.
        const Element element(share(made.get()), std::nullopt);
        EXPECT_EQ(element.identity(), c.key);
    }
    EXPECT_EQ(object_key(nullptr), std::nullopt);
    EXPECT_EQ(Element(nullptr, 42).identity(), std::nullopt);
}

// Two proxies for one object are the same object; the same path in another
// application, or an object nothing names, is not.
TEST(Objects, SameObjectGoesByConnectionAndPath) {
    const auto first = object(":1.5", "/a");
    const auto proxy = object(":1.5", "/a");
    const auto other_path = object(":1.5", "/b");
    const auto other_application = object(":1.6", "/a");
    const auto nameless = object(nullptr, "/a");
    EXPECT_TRUE(same_object(first.get(), proxy.get()));
    EXPECT_TRUE(same_object(nameless.get(), nameless.get()));
    EXPECT_FALSE(same_object(first.get(), other_path.get()));
    EXPECT_FALSE(same_object(first.get(), other_application.get()));
    EXPECT_FALSE(same_object(first.get(), nameless.get()));
    EXPECT_FALSE(same_object(nameless.get(), object(nullptr, "/a").get()));
    EXPECT_FALSE(same_object(first.get(), nullptr));
}

}  // namespace
}  // namespace glance::platform::linux_desktop
