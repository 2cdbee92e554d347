#include "platform/linux/atspi/objects.h"

#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace foveal::platform::linux_desktop {
namespace {

TEST(Objects, KeyNamesConnectionAndPathOrNothing) {
    struct Case {
        const char* application;
        const char* path;
        std::optional<std::string> key;
    };
    const Case cases[] = {
        {":1.5", "/org/a11y/atspi/accessible/12", std::string(":1.5\n/org/a11y/atspi/accessible/12")},
        {":1.5", "", std::nullopt},
        {"", "/org/a11y/atspi/accessible/12", std::nullopt},
        {"", "", std::nullopt},
    };
    for (const auto& c : cases) {
        const ObjectPath object{c.application, c.path};
        EXPECT_EQ(object_key(object), c.key) << c.application << " " << c.path;
        // The element that stands for the object names it by the same key.
        const Element element(object, std::nullopt);
        EXPECT_EQ(element.identity(), c.key);
    }
    EXPECT_EQ(Element(std::nullopt, 42).identity(), std::nullopt);
}

// An object found is handed to the logic as an element; a search that found
// nothing, or an object nothing names, is "no value".
TEST(Objects, ElementResultNeedsAnObjectTheBusNames) {
    const auto found = element_result(ObjectPath{":1.5", "/view"});
    ASSERT_EQ(found.error, Error::none);
    const auto* element = as_element(*found.value);
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->identity(), std::string(":1.5\n/view"));
    EXPECT_FALSE(element->is_application());
    for (const auto& none : {std::optional<ObjectPath>(), std::optional<ObjectPath>(ObjectPath{}),
                             std::optional<ObjectPath>(ObjectPath{":1.5", ""})}) {
        const auto result = element_result(none);
        EXPECT_EQ(result.error, Error::no_value);
        EXPECT_EQ(result.value, nullptr);
    }
}

}  // namespace
}  // namespace foveal::platform::linux_desktop
