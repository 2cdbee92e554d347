#include "platform/linux/dbus/call_batch.h"

#include <gtest/gtest.h>

#include "platform/linux/atspi/messages.h"
#include "private_bus.h"

namespace glance::platform::linux_desktop {
namespace {

// A private message bus for the test, ended with it.
class PrivateBus : public ::testing::Test {
protected:
    void SetUp() override {
        if (bus_.address().empty()) GTEST_SKIP() << "no dbus-daemon here";
    }
    linux_test::Connection connect() const { return bus_.connect(); }

    linux_test::PrivateBus bus_;
};

// Calls to a service that answers, to one that does not exist, and to one
// that never answers, sent together: each has its own outcome, and the
// silent service received every call before the batch gave up on them.
TEST_F(PrivateBus, EachCallOfABatchHasItsOwnOutcome) {
    const linux_test::Connection caller(connect());
    const linux_test::Connection silent(connect());
    ASSERT_TRUE(caller && silent);
    ASSERT_EQ(dbus_bus_request_name(silent.get(), "org.example.Silent", 0, nullptr),
              DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER);

    CallBatch batch;
    const ObjectPath bus{"org.freedesktop.DBus", "/org/freedesktop/DBus"};
    const ObjectPath nobody{"org.example.Nobody", "/o"};
    const ObjectPath quiet{"org.example.Silent", "/o"};
    const int timeout_ms = 200;
    for (int i = 0; i < 3; ++i) batch.send(caller.get(), method_call(quiet, "org.example.Silent", "Hello"), timeout_ms);
    const std::size_t listed =
        batch.send(caller.get(), method_call(bus, "org.freedesktop.DBus", "ListNames"), timeout_ms);
    const std::size_t unknown = batch.send(caller.get(), method_call(nobody, "org.example", "Hello"), timeout_ms);
    const std::size_t unsent = batch.send(caller.get(), nullptr, timeout_ms);
    const std::size_t nowhere = batch.send(nullptr, method_call(bus, "org.freedesktop.DBus", "ListNames"), timeout_ms);
    batch.wait();

    ASSERT_EQ(batch.size(), 7u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(batch.outcome(i), CallBatch::Outcome::timed_out) << i;
        EXPECT_EQ(batch.reply(i), nullptr);
    }
    EXPECT_EQ(batch.outcome(listed), CallBatch::Outcome::answered);
    ASSERT_NE(batch.reply(listed), nullptr);
    EXPECT_STREQ(dbus_message_get_signature(batch.reply(listed)), "as");
    EXPECT_EQ(batch.outcome(unknown), CallBatch::Outcome::failed);
    EXPECT_EQ(batch.outcome(unsent), CallBatch::Outcome::failed);
    EXPECT_EQ(batch.outcome(nowhere), CallBatch::Outcome::failed);

    int received = 0;
    while (dbus_connection_read_write(silent.get(), 0)) {
        MessageHandle message(dbus_connection_pop_message(silent.get()));
        if (!message) break;
        if (dbus_message_is_method_call(message.get(), "org.example.Silent", "Hello")) ++received;
    }
    EXPECT_EQ(received, 3);
}

// While a batch waits, a signal that arrives reaches the connection's
// handlers, as the main loop would hand it over: none is lost or held back.
TEST_F(PrivateBus, SignalsArrivingMeanwhileReachTheirHandlers) {
    const linux_test::Connection caller(connect());
    const linux_test::Connection sender(connect());
    ASSERT_TRUE(caller && sender);
    // With an error to fill, the match is in place before the signal goes.
    DBusError error;
    dbus_error_init(&error);
    dbus_bus_add_match(caller.get(), "type='signal',interface='org.example.Events'", &error);
    ASSERT_FALSE(dbus_error_is_set(&error));
    int seen = 0;
    const auto count = [](DBusConnection*, DBusMessage* message, void* counter) {
        if (dbus_message_is_signal(message, "org.example.Events", "Happened")) ++*static_cast<int*>(counter);
        return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
    };
    dbus_connection_add_filter(caller.get(), count, &seen, nullptr);
    MessageHandle signal(dbus_message_new_signal("/o", "org.example.Events", "Happened"));
    dbus_connection_send(sender.get(), signal.get(), nullptr);
    // The bus handles each connection's messages in order: once it answers
    // the sender, the signal is on its way to the caller.
    MessageHandle ping(
        dbus_message_new_method_call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetId"));
    MessageHandle pong(dbus_connection_send_with_reply_and_block(sender.get(), ping.get(), 1000, nullptr));
    ASSERT_TRUE(pong);

    CallBatch batch;
    const ObjectPath bus{"org.freedesktop.DBus", "/org/freedesktop/DBus"};
    batch.send(caller.get(), method_call(bus, "org.freedesktop.DBus", "ListNames"), 1000);
    batch.wait();
    EXPECT_EQ(batch.outcome(0), CallBatch::Outcome::answered);
    EXPECT_EQ(seen, 1);
    dbus_connection_remove_filter(caller.get(), count, &seen);
}

}  // namespace
}  // namespace glance::platform::linux_desktop
