#include "common/deadline.h"

#include <chrono>

#include <gtest/gtest.h>

namespace foveal::common {
namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;

TEST(Deadline, TimeLeftIsRoundedUpAndKeptWithinItsBounds) {
    const Deadline::Clock::time_point now{};
    const Deadline deadline(now + milliseconds(100));
    EXPECT_FALSE(deadline.passed(now));
    EXPECT_EQ(deadline.left_ms(0, 1000, now), 100);
    // A part of a millisecond left is a millisecond: a wait that long does
    // not wake before the deadline, and nothing short of it reads as 0.
    EXPECT_EQ(deadline.left_ms(0, 1000, now + microseconds(99'001)), 1);
    EXPECT_EQ(deadline.left_ms(0, 1000, now + microseconds(98'999)), 2);
    // The bounds of one call.
    EXPECT_EQ(deadline.left_ms(1, 30, now), 30);
    EXPECT_EQ(deadline.left_ms(1, 250, now + milliseconds(100)), 1);
}

TEST(Deadline, OnceComeNothingIsLeft) {
    const Deadline::Clock::time_point now{};
    const Deadline deadline(now + milliseconds(5));
    for (const auto later : {milliseconds(5), milliseconds(6), milliseconds(100'000)}) {
        EXPECT_TRUE(deadline.passed(now + later));
        EXPECT_EQ(deadline.left_ms(0, 250, now + later), 0);
        EXPECT_EQ(deadline.left_ms(1, 250, now + later), 1);
    }
    EXPECT_TRUE(Deadline::in_ms(0).passed());
    EXPECT_TRUE(Deadline::in_ms(-10).passed());
    EXPECT_FALSE(Deadline::in_ms(60'000).passed());
    EXPECT_EQ(Deadline::in_ms(60'000).left_ms(0, 250), 250);
}

}  // namespace
}  // namespace foveal::common
