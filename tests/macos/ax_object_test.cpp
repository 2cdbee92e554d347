// Accessibility objects of the macOS backend: what kind each Core Foundation
// value is to foveal, the integers and ranges read from it, and that the
// handle releases its reference exactly once.
#include "platform/macos/ax_object.h"

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "standin_fixture.h"

namespace foveal::macos::testing {
namespace {

using platform::Kind;
using standin::Object;
using standin::Type;

struct KindCase {
    std::string name;
    Type type;
    AXValueType value_type;
    Kind kind;
    friend void PrintTo(const KindCase& c, std::ostream* os) { *os << c.name; }
};

class Kinds : public ::testing::TestWithParam<KindCase> {};

TEST_P(Kinds, FollowTheTypeId) {
    const KindCase& c = GetParam();
    StandIn standin(Json::object());
    Object* made = standin.world().make(c.type, standin::call_line("test"));
    made->value_type = c.value_type;
    // Set on every object whatever its type, so a range may be reported only because of the kind,
    // not because numbers happen to be there.
    made->range = CFRangeMake(3, 4);
    // Static, because the object made keeps a pointer to it and must not outlive it.
    static const sim::Element element = [] {
        sim::Element e;
        e.name = "e";
        return e;
    }();
    if (c.type == Type::element) made->element = &element;
    const platform::Ref object = AxObject::adopt(made);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->kind(), c.kind);
    EXPECT_EQ(object->range_value().has_value(), c.kind == Kind::range);
    if (c.kind == Kind::range) {
        EXPECT_EQ(*object->range_value(), (platform::Range{3, 4}));
    }
    EXPECT_EQ(object->string_value().has_value(), c.kind == Kind::string);
}

// A range and a point are both Type::value, so the type id alone cannot decide between them: the
// value type makes the first a range and the second other.
INSTANTIATE_TEST_SUITE_P(MacOS, Kinds,
                         ::testing::Values(KindCase{"Element", Type::element, kAXValueTypeIllegal, Kind::element},
                                           KindCase{"String", Type::string, kAXValueTypeIllegal, Kind::string},
                                           KindCase{"Number", Type::number, kAXValueTypeIllegal, Kind::number},
                                           KindCase{"Boolean", Type::boolean, kAXValueTypeIllegal, Kind::boolean},
                                           KindCase{"Range", Type::value, kAXValueTypeCFRange, Kind::range},
                                           KindCase{"Point", Type::value, kAXValueTypeCGPoint, Kind::other},
                                           KindCase{"Url", Type::url, kAXValueTypeIllegal, Kind::other},
                                           KindCase{"Dictionary", Type::dictionary, kAXValueTypeIllegal, Kind::other}),
                         [](const auto& info) { return info.param.name; });

// A number is held either as an integer or, when that is empty, as a double; an empty expected
// value means that the read must be refused.
struct IntegerCase {
    std::string name;
    std::optional<std::int64_t> integer;  // the number as an integer, else
    double real;                          // as a double
    std::optional<std::int64_t> expected;
    friend void PrintTo(const IntegerCase& c, std::ostream* os) { *os << c.name; }
};

class Integers : public ::testing::TestWithParam<IntegerCase> {};

TEST_P(Integers, AreReadOnlyWhenExact) {
    const IntegerCase& c = GetParam();
    StandIn standin(Json::object());
    Object* number = standin.world().make(Type::number, standin::call_line("test"));
    number->integer = c.integer;
    number->real = c.real;
    EXPECT_EQ(AxObject::adopt(number)->integer_value(), c.expected);
}

constexpr std::int64_t lowest = std::numeric_limits<std::int64_t>::min();

// The limits of the 64-bit range are not symmetric for doubles. 2^63 is one more than the largest
// integer and must be refused, though that integer itself rounds to 2^63 as a double, so a check
// against the rounded limit has to exclude it. -2^63 is exact and is the lowest integer, so it
// must be read.
INSTANTIATE_TEST_SUITE_P(
    MacOS, Integers,
    ::testing::Values(IntegerCase{"Integer", 12, 0, 12}, IntegerCase{"Negative", -3, 0, -3},
                      IntegerCase{"Lowest", lowest, 0, lowest}, IntegerCase{"IntegralDouble", std::nullopt, 12.0, 12},
                      IntegerCase{"Fraction", std::nullopt, 12.5, std::nullopt},
                      IntegerCase{"NotANumber", std::nullopt, std::nan(""), std::nullopt},
                      IntegerCase{"JustPast64Bits", std::nullopt, 9223372036854775808.0, std::nullopt},
                      IntegerCase{"LowestAsDouble", std::nullopt, -9223372036854775808.0, lowest}),
    [](const auto& info) { return info.param.name; });

// Follows one string from adoption to release through the world's own record of what it handed
// out, after checking that adopting null gives no handle.
TEST(AxObjects, ReleaseTheirReferenceOnceAndNothingIsNoObject) {
    StandIn standin(Json::object());
    EXPECT_EQ(AxObject::adopt(nullptr), nullptr);
    Object* string = standin::make_string(standin.world(), u"AXTextArea", standin::call_line("test"));
    {
        // The inner block ends the handle's life before the record is read: one object is live
        // inside it, and afterwards the single handout shows one release and no owner.
        const platform::Ref object = AxObject::adopt(string);
        EXPECT_EQ(object->string_value(), std::u16string_view(u"AXTextArea"));
        EXPECT_EQ(reference_of(*object), string);
        EXPECT_EQ(standin.world().live(), 1);
    }
    const auto handouts = standin.world().handouts();
    ASSERT_EQ(handouts.size(), 1u);
    EXPECT_EQ(handouts[0].releases, 1);
    EXPECT_FALSE(handouts[0].owned);
}

}  // namespace
}  // namespace foveal::macos::testing
