/*
 * Checks the D-Bus message that first_match_call builds to search an application's object tree,
 * and what the lookups return when they cannot ask. No bus is needed: the first test builds calls
 * in memory and decodes them with read_rule, which walks the rule struct field by field through
 * words and integer, then compares the result with the AT-SPI constants. The second test gives
 * unusable names, and then a BusAccess without a connection, and expects empty results.
 */
#include "platform/linux/atspi/object_tree.h"

#include "platform/linux/atspi/readings.h"

#include <string>
#include <vector>

#include <atspi/atspi-constants.h>
#include <gtest/gtest.h>

namespace foveal::platform::linux_desktop {
namespace {

// The decoded fields of a match rule. The match kinds start at -1, which equals none of the
// constants the test compares them with, so a field left unread cannot pass for a real kind.
struct ReadRule {
    std::vector<dbus_int32_t> states;
    dbus_int32_t state_match = -1;
    dbus_int32_t attribute_match = -1;
    dbus_int32_t role_match = -1;
    std::vector<std::string> interfaces;
    dbus_int32_t interface_match = -1;
};

// Copies an int32 array out of the field without moving the caller's iterator, which must still be
// stepped on. The loop stops when the element type is no longer int32, as at the end, so an empty
// array gives an empty vector.
std::vector<dbus_int32_t> words(DBusMessageIter& field) {
    DBusMessageIter array;
    dbus_message_iter_recurse(&field, &array);
    std::vector<dbus_int32_t> read;
    while (dbus_message_iter_get_arg_type(&array) == DBUS_TYPE_INT32) {
        dbus_int32_t word = 0;
        dbus_message_iter_get_basic(&array, &word);
        read.push_back(word);
        dbus_message_iter_next(&array);
    }
    return read;
}

dbus_int32_t integer(DBusMessageIter& field) {
    dbus_int32_t value = 0;
    dbus_message_iter_get_basic(&field, &value);
    return value;
}

// The rule as the toolkit's search reads it back.
ReadRule read_rule(DBusMessage* call) {
    // The steps below go by position and check no types, so they must follow the order of the
    // struct in the signature: each list, then its match kind.
    ReadRule rule;
    DBusMessageIter arguments;
    dbus_message_iter_init(call, &arguments);
    DBusMessageIter field;
    dbus_message_iter_recurse(&arguments, &field);
    rule.states = words(field);
    dbus_message_iter_next(&field);
    rule.state_match = integer(field);
    dbus_message_iter_next(&field);  // attributes
    dbus_message_iter_next(&field);
    rule.attribute_match = integer(field);
    dbus_message_iter_next(&field);  // roles
    dbus_message_iter_next(&field);
    rule.role_match = integer(field);
    dbus_message_iter_next(&field);
    DBusMessageIter names;
    dbus_message_iter_recurse(&field, &names);
    while (dbus_message_iter_get_arg_type(&names) == DBUS_TYPE_STRING) {
        const char* name = nullptr;
        dbus_message_iter_get_basic(&names, &name);
        // The name points into the message, so it is copied for the rule to outlive the call.
        rule.interfaces.emplace_back(name);
        dbus_message_iter_next(&names);
    }
    dbus_message_iter_next(&field);
    rule.interface_match = integer(field);
    return rule;
}

// The search is asked in the shape the toolkits accept (anything else they
// refuse as invalid arguments), for one match, in tree order.
TEST(ObjectTree, TheSearchCallHasTheShapeToolkitsAccept) {
    const ObjectPath root{":1.5", "/org/a11y/atspi/accessible/root"};
    const std::uint64_t focused = std::uint64_t{1} << ATSPI_STATE_FOCUSED;
    const auto call = first_match_call(root, MatchRule{focused, {}});
    ASSERT_TRUE(call);
    EXPECT_STREQ(dbus_message_get_signature(call.get()), "(aiia{ss}iaiiasib)uib");
    EXPECT_STREQ(dbus_message_get_interface(call.get()), "org.a11y.atspi.Collection");
    EXPECT_STREQ(dbus_message_get_member(call.get()), "GetMatches");
    EXPECT_STREQ(dbus_message_get_destination(call.get()), ":1.5");
    EXPECT_STREQ(dbus_message_get_path(call.get()), "/org/a11y/atspi/accessible/root");

    const ReadRule by_state = read_rule(call.get());
    // The 64-bit state set travels as two 32-bit words, low word first. Focused is bit 12, so the
    // words are 4096 and 0.
    EXPECT_EQ(by_state.states, (std::vector<dbus_int32_t>{static_cast<dbus_int32_t>(focused), 0}));
    EXPECT_EQ(by_state.state_match, ATSPI_Collection_MATCH_ALL);
    EXPECT_EQ(by_state.attribute_match, ATSPI_Collection_MATCH_NONE);
    EXPECT_EQ(by_state.role_match, ATSPI_Collection_MATCH_NONE);
    EXPECT_TRUE(by_state.interfaces.empty());
    EXPECT_EQ(by_state.interface_match, ATSPI_Collection_MATCH_NONE);

    // The reverse case: with no state bits the states still go as two zero words, but their match
    // kind turns to none, while the interface's turns to all.
    const auto document = first_match_call(root, MatchRule{0, {"document"}});
    ASSERT_TRUE(document);
    const ReadRule by_interface = read_rule(document.get());
    EXPECT_EQ(by_interface.states, (std::vector<dbus_int32_t>{0, 0}));
    EXPECT_EQ(by_interface.state_match, ATSPI_Collection_MATCH_NONE);
    EXPECT_EQ(by_interface.interfaces, std::vector<std::string>{"document"});
    EXPECT_EQ(by_interface.interface_match, ATSPI_Collection_MATCH_ALL);

    // read_rule used iterators of its own, so this one starts again at the rule struct. One step
    // reaches the sort order, the next the match limit.
    DBusMessageIter arguments;
    dbus_message_iter_init(document.get(), &arguments);
    dbus_message_iter_next(&arguments);
    dbus_uint32_t order = 0;
    dbus_message_iter_get_basic(&arguments, &order);
    EXPECT_EQ(order, static_cast<dbus_uint32_t>(ATSPI_Collection_SORT_ORDER_CANONICAL));
    dbus_message_iter_next(&arguments);
    EXPECT_EQ(integer(arguments), 1);
}

TEST(ObjectTree, NoCallGoesToAnObjectTheBusCannotName) {
    EXPECT_FALSE(first_match_call(ObjectPath{"", "/a"}, MatchRule{}));
    EXPECT_FALSE(first_match_call(ObjectPath{":1.5", "not a path"}, MatchRule{}));
    // Without a connection nothing is asked and nothing is answered.
    const BusAccess none;
    Readings readings(none);
    EXPECT_FALSE(readings.states(ObjectPath{":1.5", "/a"}));
    EXPECT_FALSE(parent_of(none, ObjectPath{":1.5", "/a"}));
    const auto search = first_match(none, ObjectPath{":1.5", "/a"}, MatchRule{});
    EXPECT_FALSE(search.value);
    EXPECT_FALSE(search.ran_out);
}

}  // namespace
}  // namespace foveal::platform::linux_desktop
