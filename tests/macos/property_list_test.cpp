// Property-list values read into JSON: what the session and bundle rules see
// of Core Foundation's dictionaries, arrays and scalars, and that reading
// them only borrows.
#include "platform/macos/property_list.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "standin_fixture.h"

namespace foveal::macos::testing {
namespace {

using standin::Object;
using standin::Type;

struct ListCase {
    std::string name;
    Json value;     // made into Core Foundation objects by the stand-in
    Json expected;  // what reading them gives
    friend void PrintTo(const ListCase& c, std::ostream* os) { *os << c.name; }
};

class PropertyList : public ::testing::TestWithParam<ListCase> {};

TEST_P(PropertyList, ReadsAsJson) {
    const ListCase& c = GetParam();
    StandIn standin(Json::object());
    Object* root = standin::make_property_list(standin.world(), c.value, standin::call_line("test"));
    EXPECT_EQ(property_value(root), c.expected);
    // Reading borrowed everything: one release frees the whole tree.
    CFRelease(root);
    EXPECT_EQ(standin.world().live(), 0);
}

const Json url_types = Json::parse(R"([{"CFBundleURLSchemes": ["http", "https"]}, {"CFBundleURLName": "x"}])");

INSTANTIATE_TEST_SUITE_P(
    MacOS, PropertyList,
    ::testing::Values(ListCase{"UrlTypes", url_types, url_types},
                      ListCase{
                          "Scalars", {true, false, 0, -7, 412, 1.5, "é", ""}, {true, false, 0, -7, 412, 1.5, "é", ""}},
                      // A Boolean is no number, and the number 1 no Boolean.
                      ListCase{"BooleanApartFromNumber", {{"a", true}, {"b", 1}}, {{"a", true}, {"b", 1}}},
                      ListCase{"IntegralFloatStaysFloat", {412.0}, {412.0}},
                      ListCase{"WiderThan64Bits", {18446744073709551615u}, {18446744073709551615.0}},
                      ListCase{"NullInsideAList", {nullptr, "http"}, {nullptr, "http"}},
                      ListCase{"EmptyContainers",
                               {{"a", Json::array()}, {"b", Json::object()}},
                               {{"a", Json::array()}, {"b", Json::object()}}}),
    [](const auto& info) { return info.param.name; });

TEST(PropertyListShapes, DictionaryWithAKeyThatIsNoStringReadsAsNull) {
    StandIn standin(Json::object());
    standin::World& world = standin.world();
    Object* dictionary = world.make(Type::dictionary, standin::call_line("test"));
    Object* key = world.make_part(Type::number);
    key->integer = 1;
    Object* value = world.make_part(Type::string);
    for (Object* part : {key, value}) standin::World::hold(part);
    dictionary->entries.emplace_back(key, value);
    EXPECT_EQ(property_value(dictionary), Json(nullptr));
    CFRelease(dictionary);
}

TEST(PropertyListShapes, NestingBeyondWhatFovealReadsIsNull) {
    StandIn standin(Json::object());
    // 512 levels are read whole; the 513th reads as null.
    Json deep = "leaf";
    for (int level = 0; level < 512; ++level) deep = Json::array({deep});
    Object* root = standin::make_property_list(standin.world(), deep, standin::call_line("test"));
    const Json read = property_value(root);
    const Json* inner = &read;
    int levels = 0;
    while (inner->is_array()) {
        ++levels;
        inner = &inner->at(0);
    }
    EXPECT_EQ(levels, 512);
    EXPECT_EQ(*inner, Json(nullptr));
    CFRelease(root);
}

TEST(PropertyListShapes, NothingReadsAsNull) { EXPECT_EQ(property_value(nullptr), Json(nullptr)); }

}  // namespace
}  // namespace foveal::macos::testing
