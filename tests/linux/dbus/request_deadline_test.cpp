#include "platform/linux/dbus/request_deadline.h"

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
