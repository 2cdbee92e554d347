#include "platform/linux/clock/request_deadline.h"

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "platform/linux/atspi/object_tree.h"
#include "platform/linux/dbus/call_batch.h"
#include "private_bus.h"

namespace foveal::platform::linux_desktop {
namespace {

TEST(RequestDeadline, CutsEachCallsBoundToWhatIsLeft) {
    RequestDeadline deadline;
    // Between requests a call keeps its own bound.
    EXPECT_EQ(deadline.call_ms(250), 250);
    EXPECT_FALSE(deadline.passed());
    deadline.start();
    EXPECT_EQ(deadline.call_ms(250), 250);
    // A bound longer than the request is cut to it.
    EXPECT_LE(deadline.call_ms(5 * request_limit_ms), request_limit_ms);
    EXPECT_GT(deadline.call_ms(5 * request_limit_ms), request_limit_ms / 2);
    // A deadline later than the request's end is cut to it; an earlier one
    // stands.
    const auto soon = common::Deadline::in_ms(10);
    EXPECT_EQ(deadline.bound(soon), soon);
    EXPECT_LT(deadline.bound(common::Deadline::in_ms(10 * request_limit_ms)),
              common::Deadline::in_ms(2 * request_limit_ms));
    deadline.stop();
    EXPECT_EQ(deadline.call_ms(5 * request_limit_ms), 5 * request_limit_ms);
}

// What foveal's start waits for is cut to its own bound and counted against
// the first request only: a client asks that one the moment it starts
// foveal, and the reply is due a second after that.
TEST(RequestDeadline, TheStartCountsAgainstTheFirstRequestOnly) {
    RequestDeadline deadline;
    deadline.start_up();
    EXPECT_LE(deadline.call_ms(5 * request_limit_ms), startup_limit_ms);
    EXPECT_LE(deadline.within(5 * request_limit_ms), common::Deadline::in_ms(startup_limit_ms));
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    deadline.started_up();
    // Between the start and the first request a wait keeps its own bound.
    EXPECT_EQ(deadline.call_ms(5 * request_limit_ms), 5 * request_limit_ms);
    deadline.start();
    EXPECT_LE(deadline.call_ms(5 * request_limit_ms), request_limit_ms - 60);
    deadline.stop();
    deadline.start();
    EXPECT_GT(deadline.call_ms(5 * request_limit_ms), request_limit_ms - 60);
}

// A start that waits longer than its bound is counted at its bound: the
// first request keeps the rest of its second.
TEST(RequestDeadline, AStartCountsAtMostItsBound) {
    RequestDeadline deadline;
    deadline.start_up();
    std::this_thread::sleep_for(std::chrono::milliseconds(startup_limit_ms + 50));
    EXPECT_TRUE(deadline.passed());
    deadline.started_up();
    deadline.start();
    EXPECT_GE(deadline.call_ms(5 * request_limit_ms), request_limit_ms - startup_limit_ms - 50);
}

// Once the request's time is up, no further call is made: the application
// is not asked at all, and the call counts as unanswered at once.
TEST(RequestDeadline, NoCallIsMadeOnceTheRequestRanOut) {
    linux_test::PrivateBus bus;
    if (bus.address().empty()) GTEST_SKIP() << "no dbus-daemon here";
    const linux_test::Connection caller(bus.connect());
    const linux_test::Connection application(bus.connect({"org.example.Slow"}));
    ASSERT_TRUE(caller && application);

    RequestDeadline deadline;
    deadline.start();
    const BusAccess access{caller.get(), 250, &deadline};
    std::this_thread::sleep_for(std::chrono::milliseconds(request_limit_ms + 50));
    ASSERT_TRUE(deadline.passed());
    EXPECT_EQ(access.call_ms(), 0);

    const Answer answer = ask(access, accessible_call({"org.example.Slow", "/o"}, "GetState"));
    EXPECT_TRUE(answer.timed_out);
    EXPECT_EQ(answer.reply, nullptr);

    int received = 0;
    dbus_connection_read_write(application.get(), 100);
    while (MessageHandle message{dbus_connection_pop_message(application.get())})
        if (dbus_message_get_type(message.get()) == DBUS_MESSAGE_TYPE_METHOD_CALL &&
            dbus_message_has_member(message.get(), "GetState"))
            ++received;
    EXPECT_EQ(received, 0);
}

}  // namespace
}  // namespace foveal::platform::linux_desktop
