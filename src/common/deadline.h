// A point in time by which something must be done, on the one monotonic
// clock that every wait of foveal's keeps time by, and the one place that
// says how much of it is left.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>

namespace foveal::common {

class Deadline {
public:
    using Clock = std::chrono::steady_clock;

    // `milliseconds` from now (none, or less, is a deadline already come).
    static Deadline in_ms(int milliseconds) { return Deadline(Clock::now() + std::chrono::milliseconds(milliseconds)); }
    explicit Deadline(Clock::time_point at) : at_(at) {}

    bool passed(Clock::time_point now = Clock::now()) const { return now >= at_; }

    // The whole milliseconds left, rounded up so that a wait of that long
    // does not end before the deadline (0 only once it has come), kept
    // within [`at_least`, `at_most`]: the bound of one call, or of one wait.
    int left_ms(int at_least, int at_most, Clock::time_point now = Clock::now()) const {
        const std::int64_t left = std::chrono::ceil<std::chrono::milliseconds>(at_ - now).count();
        return static_cast<int>(std::clamp<std::int64_t>(std::max<std::int64_t>(left, 0), at_least, at_most));
    }

    Clock::time_point at() const { return at_; }
    auto operator<=>(const Deadline&) const = default;

private:
    Clock::time_point at_;
};

}  // namespace foveal::common
