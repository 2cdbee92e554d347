/*
 * Checks how a NameOwner works out who holds a bus name from two sources, the outcomes of calls
 * and NameOwnerChanged signals, with no bus involved. The helpers build messages and outcomes by
 * hand and set the sender that a bus would otherwise fill in. The tests feed these in through
 * answered() and changed(), each with an order number, then read running(), which may be unknown,
 * false or true, and sent_by_owner().
 */
#include "platform/linux/dbus/owner_watch.h"

#include <string>

#include <gtest/gtest.h>

namespace foveal::platform::linux_desktop {
namespace {

constexpr const char* saver = "org.freedesktop.ScreenSaver";

// An empty owner means nobody: "" to ":1.9" is the name being taken, ":1.7" to "" is it being
// given up. Passing a different sender gives a signal that differs only in who sent it.
MessageHandle owner_changed(const char* name, const char* old_owner, const char* new_owner,
                            const char* sender = "org.freedesktop.DBus") {
    MessageHandle signal(dbus_message_new_signal("/org/freedesktop/DBus", "org.freedesktop.DBus", "NameOwnerChanged"));
    dbus_message_set_sender(signal.get(), sender);
    dbus_message_append_args(signal.get(), DBUS_TYPE_STRING, &name, DBUS_TYPE_STRING, &old_owner, DBUS_TYPE_STRING,
                             &new_owner, DBUS_TYPE_INVALID);
    return signal;
}

Outcome reply_from(const char* sender, std::uint64_t order) {
    Outcome outcome;
    outcome.reply.reset(dbus_message_new(DBUS_MESSAGE_TYPE_METHOD_RETURN));
    dbus_message_set_sender(outcome.reply.get(), sender);
    outcome.order = order;
    return outcome;
}

// There is no reply message here, so the sender goes in error_sender; it is what tells the bus's
// own error from one the service sent.
Outcome error_from(const char* sender, const char* name, std::uint64_t order) {
    Outcome outcome;
    outcome.error = name;
    outcome.error_sender = sender;
    outcome.order = order;
    return outcome;
}

MessageHandle message_from(const char* sender) {
    MessageHandle message(dbus_message_new_signal("/org/freedesktop/ScreenSaver", saver, "ActiveChanged"));
    dbus_message_set_sender(message.get(), sender);
    return message;
}

TEST(NameOwner, AnAnswerNamesTheOwnerAndTheBusSaysWhenNoneRuns) {
    NameOwner owner(saver);
    // With no evidence yet the state is unknown, which is not the same as false.
    EXPECT_EQ(owner.running(), std::nullopt);
    EXPECT_TRUE(owner.answered(reply_from(":1.7", 3)));
    EXPECT_EQ(owner.running(), true);
    EXPECT_TRUE(owner.sent_by_owner(message_from(":1.7").get()));
    EXPECT_FALSE(owner.sent_by_owner(message_from(":1.8").get()));

    NameOwner absent(saver);
    EXPECT_TRUE(absent.answered(error_from("org.freedesktop.DBus", DBUS_ERROR_NAME_HAS_NO_OWNER, 2)));
    EXPECT_EQ(absent.running(), false);
    EXPECT_FALSE(absent.sent_by_owner(message_from(":1.7").get()));

    // An error of the service's own shows that it runs.
    NameOwner erring(saver);
    EXPECT_TRUE(erring.answered(error_from(":1.4", DBUS_ERROR_UNKNOWN_METHOD, 2)));
    EXPECT_EQ(erring.running(), true);
    EXPECT_TRUE(erring.sent_by_owner(message_from(":1.4").get()));

    // A call that timed out says nothing of the owner.
    NameOwner silent(saver);
    Outcome timed_out;
    timed_out.timed_out = true;
    EXPECT_FALSE(silent.answered(timed_out));
    EXPECT_EQ(silent.running(), std::nullopt);
}

TEST(NameOwner, TheLatestOfAnswerAndSignalHolds) {
    struct Case {
        const char* what;
        std::uint64_t signal_order;
        std::uint64_t answer_order;
        bool answer_holds;
    };
    // The signal is fed in first in both cases, so only the numbers can decide. With signal 4 and
    // answer 6 the answer holds and nobody owns the name; with signal 6 and answer 4 the answer is
    // refused and :1.9 stays the owner.
    const Case cases[] = {
        {"an answer taken in after the signal", 4, 6, true},
        {"an answer taken in before the signal", 6, 4, false},
    };
    for (const auto& c : cases) {
        NameOwner owner(saver);
        ASSERT_TRUE(owner.changed(owner_changed(saver, "", ":1.9").get(), c.signal_order)) << c.what;
        // The answer says nobody owns the name.
        EXPECT_EQ(owner.answered(error_from("org.freedesktop.DBus", DBUS_ERROR_NAME_HAS_NO_OWNER, c.answer_order)),
                  c.answer_holds)
            << c.what;
        EXPECT_EQ(owner.running(), !c.answer_holds) << c.what;
        EXPECT_EQ(owner.sent_by_owner(message_from(":1.9").get()), !c.answer_holds) << c.what;
    }
}

TEST(NameOwner, OnlyTheBussSignalForThisNameCounts) {
    NameOwner owner(saver);
    ASSERT_TRUE(owner.answered(reply_from(":1.7", 1)));
    // Another name, or a signal of the same shape sent by another client.
    EXPECT_FALSE(owner.changed(owner_changed("org.gnome.ScreenSaver", ":1.7", "").get(), 2));
    EXPECT_FALSE(owner.changed(owner_changed(saver, ":1.7", "", ":1.12").get(), 3));
    // Both refused signals report :1.7 leaving and are numbered after the answer, so taking in the
    // second would have made this false.
    EXPECT_EQ(owner.running(), true);
    // The owner leaves, then another takes the name.
    EXPECT_TRUE(owner.changed(owner_changed(saver, ":1.7", "").get(), 4));
    EXPECT_EQ(owner.running(), false);
    EXPECT_TRUE(owner.changed(owner_changed(saver, "", ":1.20").get(), 5));
    EXPECT_EQ(owner.running(), true);
    EXPECT_FALSE(owner.sent_by_owner(message_from(":1.7").get()));
    EXPECT_TRUE(owner.sent_by_owner(message_from(":1.20").get()));
    // The number of the last signal taken in.
    EXPECT_EQ(owner.changed_at(), 5u);
}

}  // namespace
}  // namespace foveal::platform::linux_desktop
