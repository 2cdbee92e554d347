#include "platform/linux/dbus/call_batch.h"

#include <gtest/gtest.h>

#include "private_bus.h"

namespace foveal::platform::linux_desktop {
namespace {

MessageHandle call(const char* service, const char* interface, const char* method) {
    return MessageHandle(dbus_message_new_method_call(service, "/o", interface, method));
}
MessageHandle daemon_call(const char* method) {
    return MessageHandle(dbus_message_new_method_call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, method));
}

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
// silent service received every call before the batch gave up on them, but
// none sent with no time left.
TEST_F(PrivateBus, EachCallOfABatchHasItsOwnOutcome) {
    const linux_test::Connection caller(connect());
    const linux_test::Connection silent(connect());
    ASSERT_TRUE(caller && silent);
    ASSERT_EQ(dbus_bus_request_name(silent.get(), "org.example.Silent", 0, nullptr),
              DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER);

    CallBatch batch;
    const int timeout_ms = 200;
    for (int i = 0; i < 3; ++i)
        batch.send(caller.get(), call("org.example.Silent", "org.example.Silent", "Hello"), timeout_ms);
    const std::size_t listed = batch.send(caller.get(), daemon_call("ListNames"), timeout_ms);
    const std::size_t unknown =
        batch.send(caller.get(), call("org.example.Nobody", "org.example", "Hello"), timeout_ms);
    const std::size_t unsent = batch.send(caller.get(), nullptr, timeout_ms);
    const std::size_t nowhere = batch.send(nullptr, daemon_call("ListNames"), timeout_ms);
    const std::size_t late = batch.send(caller.get(), call("org.example.Silent", "org.example.Silent", "Hello"), 0);
    batch.wait();

    ASSERT_EQ(batch.size(), 8u);
    for (const std::size_t silent_call : {0u, 1u, 2u, 7u}) {
        const Outcome& outcome = batch.outcome(silent_call);
        EXPECT_TRUE(outcome.timed_out && outcome.unanswered()) << silent_call;
        EXPECT_FALSE(outcome.answered());
        EXPECT_EQ(batch.reply(silent_call), nullptr);
    }
    EXPECT_TRUE(batch.outcome(listed).answered());
    ASSERT_NE(batch.reply(listed), nullptr);
    EXPECT_STREQ(dbus_message_get_signature(batch.reply(listed)), "as");
    EXPECT_EQ(batch.outcome(listed).sender(), DBUS_SERVICE_DBUS);
    // The bus itself says that nobody owns the name.
    const Outcome& nobody = batch.outcome(unknown);
    EXPECT_FALSE(nobody.answered() || nobody.unanswered());
    EXPECT_EQ(nobody.error, DBUS_ERROR_SERVICE_UNKNOWN);
    EXPECT_TRUE(nobody.not_running());
    for (const std::size_t failed : {unsent, nowhere}) {
        const Outcome& outcome = batch.outcome(failed);
        EXPECT_FALSE(outcome.answered() || outcome.unanswered()) << failed;
        EXPECT_FALSE(outcome.error.empty());
        EXPECT_FALSE(outcome.not_running());
    }
    EXPECT_NE(late, listed);

    int received = 0;
    while (dbus_connection_read_write(silent.get(), 0)) {
        MessageHandle message(dbus_connection_pop_message(silent.get()));
        if (!message) break;
        if (dbus_message_is_method_call(message.get(), "org.example.Silent", "Hello")) ++received;
    }
    EXPECT_EQ(received, 3);
}

// While a batch waits, a signal that arrives reaches the connection's
// handlers, as the main loop would hand it over: none is lost or held back,
// and a reply sent with the connection's count of messages is numbered
// after the signal that came before it.
TEST_F(PrivateBus, SignalsArrivingMeanwhileReachTheirHandlers) {
    const linux_test::Connection caller(connect());
    const linux_test::Connection sender(connect());
    ASSERT_TRUE(caller && sender);
    // With an error to fill, the match is in place before the signal goes.
    DBusError error;
    dbus_error_init(&error);
    dbus_bus_add_match(caller.get(), "type='signal',interface='org.example.Events'", &error);
    ASSERT_FALSE(dbus_error_is_set(&error));
    std::uint64_t seen = 0;
    const auto count = [](DBusConnection*, DBusMessage* message, void* counter) {
        if (dbus_message_is_signal(message, "org.example.Events", "Happened")) ++*static_cast<std::uint64_t*>(counter);
        return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
    };
    dbus_connection_add_filter(caller.get(), count, &seen, nullptr);
    MessageHandle signal(dbus_message_new_signal("/o", "org.example.Events", "Happened"));
    dbus_connection_send(sender.get(), signal.get(), nullptr);
    // The bus handles each connection's messages in order: once it answers
    // the sender, the signal is on its way to the caller.
    MessageHandle ping(daemon_call("GetId"));
    MessageHandle pong(dbus_connection_send_with_reply_and_block(sender.get(), ping.get(), 1000, nullptr));
    ASSERT_TRUE(pong);

    CallBatch batch;
    batch.send(caller.get(), daemon_call("ListNames"), 1000, &seen);
    batch.wait();
    EXPECT_TRUE(batch.outcome(0).answered());
    EXPECT_EQ(batch.outcome(0).order, 2u);
    EXPECT_EQ(seen, 2u);
    dbus_connection_remove_filter(caller.get(), count, &seen);
}

}  // namespace
}  // namespace foveal::platform::linux_desktop
