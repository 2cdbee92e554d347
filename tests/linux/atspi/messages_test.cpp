/*
 * Writes D-Bus replies in memory, with no bus involved, and reads them back through the functions
 * that decode AT-SPI answers. Each test fills a message body by way of reply_to, using
 * append_object for connection and path pairs, and hands the message to one or more readers. A
 * reader's result is empty when the body has another shape, which is not the same as an empty
 * list. Containers have to be closed from the innermost outwards before their parent is appended
 * to again or the message is read.
 */
#include "platform/linux/atspi/messages.h"

#include <string>

#include <atspi/atspi-constants.h>
#include <gtest/gtest.h>

#include "atspi/object_writer.h"

namespace foveal::platform::linux_desktop {
namespace {

using linux_test::append_object;

// A method return to `call`, filled in by `fill`.
template <typename Fill>
MessageHandle reply_to(Fill fill) {
    // This call is never sent; it exists so that a return can be made from it. Its parts still
    // have to be valid for libdbus, which is why the interface has a dot and the path a leading
    // slash.
    MessageHandle call(dbus_message_new_method_call(":1.1", "/o", "i.f", "m"));
    // A serial is normally given on sending. The return takes over the call's serial as its reply
    // serial, which libdbus does not accept as zero, so one is set by hand; another nonzero number
    // would do as well.
    dbus_message_set_serial(call.get(), 7);
    MessageHandle reply(dbus_message_new_method_return(call.get()));
    DBusMessageIter iter;
    dbus_message_iter_init_append(reply.get(), &iter);
    fill(iter);
    return reply;
}

TEST(AtspiMessages, ChildrenAreConnectionAndPathPairs) {
    const auto reply = reply_to([](DBusMessageIter& iter) {
        DBusMessageIter array;
        // The signature passed here is that of one element, without the array's own "a"; the body
        // as a whole becomes a(so).
        dbus_message_iter_open_container(&iter, DBUS_TYPE_ARRAY, "(so)", &array);
        for (const char* path : {"/a", "/b/c"}) append_object(array, ":1.42", path);
        dbus_message_iter_close_container(&iter, &array);
    });
    EXPECT_EQ(children_in(reply.get()), (std::vector<ObjectPath>{{":1.42", "/a"}, {":1.42", "/b/c"}}));
    // An empty array still carries its element type, so the reader can tell "no children" from a
    // reply of the wrong shape and returns an empty list.
    const auto empty = reply_to([](DBusMessageIter& iter) {
        DBusMessageIter array;
        dbus_message_iter_open_container(&iter, DBUS_TYPE_ARRAY, "(so)", &array);
        dbus_message_iter_close_container(&iter, &array);
    });
    EXPECT_EQ(children_in(empty.get()), std::vector<ObjectPath>{});
}

TEST(AtspiMessages, StatesAreTwoWordsOfBits) {
    const auto reply = reply_to([](DBusMessageIter& iter) {
        DBusMessageIter array;
        dbus_message_iter_open_container(&iter, DBUS_TYPE_ARRAY, "u", &array);
        // The first word holds states 0 to 31, the state's number being its bit.
        const dbus_uint32_t low = 1u << ATSPI_STATE_ACTIVE | 1u << ATSPI_STATE_SHOWING;
        // States from 32 on go into the second word, counted from its bit 0, so state 32 would be
        // 1u << 0. Swapping the two words would make the checks below fail.
        const dbus_uint32_t high = 1u << (ATSPI_STATE_READ_ONLY - 32);
        dbus_message_iter_append_basic(&array, DBUS_TYPE_UINT32, &low);
        dbus_message_iter_append_basic(&array, DBUS_TYPE_UINT32, &high);
        dbus_message_iter_close_container(&iter, &array);
    });
    const auto states = states_in(reply.get());
    // Stops the test here if there is no value, since the lines below dereference it.
    ASSERT_TRUE(states);
    EXPECT_TRUE(has_state_bit(*states, ATSPI_STATE_ACTIVE));
    EXPECT_TRUE(has_state_bit(*states, ATSPI_STATE_SHOWING));
    EXPECT_TRUE(has_state_bit(*states, ATSPI_STATE_READ_ONLY));
    EXPECT_FALSE(has_state_bit(*states, ATSPI_STATE_FOCUSED));
    EXPECT_FALSE(has_state_bit(*states, ATSPI_STATE_DEFUNCT));
    // 64 and -1 lie outside the 64 bits. Shifting by such a number is undefined in C++, so the
    // answer has to be false without a shift being made.
    EXPECT_FALSE(has_state_bit(*states, 64));
    EXPECT_FALSE(has_state_bit(*states, -1));
}

// A reply of another shape than the call's is no answer.
TEST(AtspiMessages, OtherShapesAreRefused) {
    const auto number = reply_to([](DBusMessageIter& iter) {
        const dbus_uint32_t value = 4242;
        dbus_message_iter_append_basic(&iter, DBUS_TYPE_UINT32, &value);
    });
    const auto text = reply_to([](DBusMessageIter& iter) {
        const char* value = "frame";
        dbus_message_iter_append_basic(&iter, DBUS_TYPE_STRING, &value);
    });
    // A property's value comes wrapped in a variant, unlike a method's plain result, so
    // string_property_in has to open the variant first and refuses the bare string in `text`.
    const auto property = reply_to([](DBusMessageIter& iter) {
        DBusMessageIter variant;
        const char* value = "gnome-text-editor";
        dbus_message_iter_open_container(&iter, DBUS_TYPE_VARIANT, "s", &variant);
        dbus_message_iter_append_basic(&variant, DBUS_TYPE_STRING, &value);
        dbus_message_iter_close_container(&iter, &variant);
    });
    // A body without arguments: a reader has to check that there is a first argument before it
    // looks at its type.
    const auto nothing = reply_to([](DBusMessageIter&) {});
    EXPECT_EQ(number_in(number.get()), 4242u);
    EXPECT_EQ(string_property_in(property.get()), "gnome-text-editor");
    // `number` is in this list although number_in accepts it: a reply is right or wrong only for
    // the reader of the call it answers.
    for (DBusMessage* other : {text.get(), nothing.get(), number.get()}) {
        EXPECT_FALSE(children_in(other));
        EXPECT_FALSE(states_in(other));
        EXPECT_FALSE(string_property_in(other));
    }
    EXPECT_FALSE(number_in(text.get()));
    EXPECT_FALSE(number_in(nullptr));
    EXPECT_FALSE(children_in(nullptr));
}

// Both shapes of a cache's items, the current one (index and count of
// children) and the older one (the children listed), give the object, its
// parent, its role and its states.
TEST(AtspiMessages, CacheItemsInEitherShape) {
    for (const bool older : {false, true}) {
        // In order: the object, its application and its parent as (so) pairs, then either a(so) or
        // ii for the children, then the interfaces (as), name (s), role (u), description (s) and
        // states (au). The shapes differ only after the third pair, so a reader has to step over
        // one array or two integers to reach the role.
        const char* signature = older ? "((so)(so)(so)a(so)assusau)" : "((so)(so)(so)iiassusau)";
        const auto reply = reply_to([&](DBusMessageIter& iter) {
            DBusMessageIter array;
            dbus_message_iter_open_container(&iter, DBUS_TYPE_ARRAY, signature, &array);
            for (int k = 0; k < 2; ++k) {
                DBusMessageIter item;
                // For a struct libdbus wants no signature here; its fields were already fixed by
                // the array's signature, and the appends below must follow it exactly.
                dbus_message_iter_open_container(&array, DBUS_TYPE_STRUCT, nullptr, &item);
                append_object(item, ":1.4", k == 0 ? "/frame" : "/view");
                append_object(item, ":1.4", "/org/a11y/atspi/accessible/root");
                // The first item's parent equals its application, but the second's is /frame. A
                // reader that took the second pair for the parent would therefore be caught on the
                // second item, the one checked below.
                append_object(item, ":1.4", k == 0 ? "/org/a11y/atspi/accessible/root" : "/frame");
                if (older) {
                    DBusMessageIter children;
                    dbus_message_iter_open_container(&item, DBUS_TYPE_ARRAY, "(so)", &children);
                    append_object(children, ":1.4", "/child");
                    dbus_message_iter_close_container(&item, &children);
                } else {
                    const dbus_int32_t index = 0, count = 1;
                    dbus_message_iter_append_basic(&item, DBUS_TYPE_INT32, &index);
                    dbus_message_iter_append_basic(&item, DBUS_TYPE_INT32, &count);
                }
                DBusMessageIter interfaces;
                const char* accessible = "org.a11y.atspi.Accessible";
                dbus_message_iter_open_container(&item, DBUS_TYPE_ARRAY, "s", &interfaces);
                dbus_message_iter_append_basic(&interfaces, DBUS_TYPE_STRING, &accessible);
                dbus_message_iter_close_container(&item, &interfaces);
                const char* name = "name";
                const dbus_uint32_t role = k == 0 ? ATSPI_ROLE_FRAME : ATSPI_ROLE_TEXT;
                const char* description = "";
                dbus_message_iter_append_basic(&item, DBUS_TYPE_STRING, &name);
                dbus_message_iter_append_basic(&item, DBUS_TYPE_UINT32, &role);
                dbus_message_iter_append_basic(&item, DBUS_TYPE_STRING, &description);
                DBusMessageIter states;
                const dbus_uint32_t low = k == 0 ? 1u << ATSPI_STATE_ACTIVE : 1u << ATSPI_STATE_FOCUSED, high = 0;
                dbus_message_iter_open_container(&item, DBUS_TYPE_ARRAY, "u", &states);
                dbus_message_iter_append_basic(&states, DBUS_TYPE_UINT32, &low);
                dbus_message_iter_append_basic(&states, DBUS_TYPE_UINT32, &high);
                dbus_message_iter_close_container(&item, &states);
                dbus_message_iter_close_container(&array, &item);
            }
            dbus_message_iter_close_container(&iter, &array);
        });
        const auto items = cache_items_in(reply.get(), 10);
        ASSERT_TRUE(items) << signature;
        ASSERT_EQ(items->size(), 2u) << signature;
        EXPECT_EQ((*items)[1].object, (ObjectPath{":1.4", "/view"})) << signature;
        EXPECT_EQ((*items)[1].parent, (ObjectPath{":1.4", "/frame"})) << signature;
        EXPECT_EQ((*items)[1].role, static_cast<std::uint32_t>(ATSPI_ROLE_TEXT)) << signature;
        EXPECT_TRUE(has_state_bit((*items)[1].states, ATSPI_STATE_FOCUSED)) << signature;
        EXPECT_TRUE(has_state_bit((*items)[0].states, ATSPI_STATE_ACTIVE)) << signature;
        // The second argument caps how many items are read: with a limit of 1 the two-item reply
        // gives one item and is not refused.
        EXPECT_EQ(cache_items_in(reply.get(), 1)->size(), 1u) << signature;
        // These elements are structs as well, so children_in cannot go by "an array of structs"
        // alone; it has to tell (so) from a longer struct.
        EXPECT_FALSE(children_in(reply.get())) << signature;
    }
}

// The name and path are checked before a message is built, because libdbus treats malformed ones
// as an error in the program and may abort it. A refused call comes back empty, be it for an empty
// name, a name with spaces, or a path without a leading slash or with a trailing one.
TEST(AtspiMessages, CallsNeedAValidNameAndPath) {
    EXPECT_TRUE(accessible_call({":1.3", "/org/a11y/atspi/accessible/root"}, "GetChildren"));
    EXPECT_FALSE(accessible_call({"", "/o"}, "GetChildren"));
    EXPECT_FALSE(accessible_call({":1.3", "no/slash"}, "GetChildren"));
    EXPECT_FALSE(accessible_call({":1.3", "/trailing/"}, "GetChildren"));
    EXPECT_FALSE(accessible_call({"not a name", "/o"}, "GetChildren"));
}

// The replies of the text, interface and attribute calls, and what each
// refuses: another type in the place, or a missing second number.
TEST(AtspiMessages, TextInterfaceAndAttributeShapes) {
    const auto pair = reply_to([](DBusMessageIter& iter) {
        const dbus_int32_t start = 12;
        const dbus_int32_t end = 19;
        dbus_message_iter_append_basic(&iter, DBUS_TYPE_INT32, &start);
        dbus_message_iter_append_basic(&iter, DBUS_TYPE_INT32, &end);
    });
    EXPECT_EQ(integer_pair_in(pair.get()), (std::pair<std::int32_t, std::int32_t>{12, 19}));
    // integer_in reads the first number and lets others follow it, whereas integer_pair_in below
    // refuses a reply that holds just one.
    EXPECT_EQ(integer_in(pair.get()), 12);
    const auto one = reply_to([](DBusMessageIter& iter) {
        const dbus_int32_t start = 12;
        dbus_message_iter_append_basic(&iter, DBUS_TYPE_INT32, &start);
    });
    EXPECT_FALSE(integer_pair_in(one.get()));

    const auto boxed = reply_to([](DBusMessageIter& iter) {
        DBusMessageIter variant;
        const dbus_int32_t count = 4500015;
        dbus_message_iter_open_container(&iter, DBUS_TYPE_VARIANT, "i", &variant);
        dbus_message_iter_append_basic(&variant, DBUS_TYPE_INT32, &count);
        dbus_message_iter_close_container(&iter, &variant);
    });
    EXPECT_EQ(integer_property_in(boxed.get()), 4500015);
    EXPECT_FALSE(string_property_in(boxed.get()));
    // The same integer inside a variant is no plain integer: integer_in does not unwrap it, just
    // as string_property_in does not convert it.
    EXPECT_FALSE(integer_in(boxed.get()));

    const auto text = reply_to([](DBusMessageIter& iter) {
        const char* value = "wörld 👋";
        dbus_message_iter_append_basic(&iter, DBUS_TYPE_STRING, &value);
    });
    // The text holds characters of two and four bytes in UTF-8, and the bytes must come through
    // unchanged.
    EXPECT_EQ(string_in(text.get()), std::string("wörld 👋"));
    EXPECT_FALSE(integer_property_in(text.get()));

    const auto interfaces = reply_to([](DBusMessageIter& iter) {
        DBusMessageIter array;
        dbus_message_iter_open_container(&iter, DBUS_TYPE_ARRAY, "s", &array);
        for (const char* name : {"org.a11y.atspi.Accessible", "org.a11y.atspi.Text"})
            dbus_message_iter_append_basic(&array, DBUS_TYPE_STRING, &name);
        dbus_message_iter_close_container(&iter, &array);
    });
    EXPECT_EQ(strings_in(interfaces.get()),
              (std::vector<std::string>{"org.a11y.atspi.Accessible", "org.a11y.atspi.Text"}));
    // Both replies are arrays, so the element type decides: strings here, dictionary entries in
    // the attributes below, and each reader refuses the other's.
    EXPECT_FALSE(string_pairs_in(interfaces.get()));

    const auto attributes = reply_to([](DBusMessageIter& iter) {
        DBusMessageIter array;
        dbus_message_iter_open_container(&iter, DBUS_TYPE_ARRAY, "{ss}", &array);
        for (const auto& [key, value] : {std::pair{"DocURL", "file:///tmp/a.txt"}, std::pair{"toolkit", "gtk"}}) {
            DBusMessageIter entry;
            // Like a struct, a dictionary entry takes no signature of its own; it holds exactly
            // one key and one value, the key appended first.
            dbus_message_iter_open_container(&array, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
            dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &key);
            dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &value);
            dbus_message_iter_close_container(&array, &entry);
        }
        dbus_message_iter_close_container(&iter, &array);
    });
    EXPECT_EQ(string_pairs_in(attributes.get()), (StringPairs{{"DocURL", "file:///tmp/a.txt"}, {"toolkit", "gtk"}}));
    EXPECT_FALSE(strings_in(attributes.get()));
}

}  // namespace
}  // namespace foveal::platform::linux_desktop
