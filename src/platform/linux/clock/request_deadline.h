// The one clock of a request: every wait the request makes, on any bus, on
// the X connection and on the compositor's socket, lasts no longer than what
// is left of the request, on top of the wait's own bound. A request that
// runs out answers with what it has read by then, as it does when a read
// fails.
#pragma once

#include <algorithm>
#include <chrono>
#include <optional>

#include "common/deadline.h"
#include "platform/linux/clock/time_limits.h"

namespace foveal::platform::linux_desktop {

class RequestDeadline {
public:
    // foveal starts: what it waits for before the first request is cut to
    // `startup_limit_ms`, and counted against that request, which a client
    // asks the moment it starts foveal.
    void start_up() {
        started_ = common::Deadline::Clock::now();
        end_ = common::Deadline::in_ms(startup_limit_ms);
    }
    void started_up() {
        if (!started_) return;
        const auto spent = std::chrono::ceil<std::chrono::milliseconds>(common::Deadline::Clock::now() - *started_);
        spent_ms_ = static_cast<int>(std::clamp<std::int64_t>(spent.count(), 0, startup_limit_ms));
        started_.reset();
        end_.reset();
    }
    // A request begins: it has `request_limit_ms` from now, less what the
    // start spent when it is the first.
    void start() {
        end_ = common::Deadline::in_ms(request_limit_ms - spent_ms_);
        spent_ms_ = 0;
    }
    // Between requests nothing is bounded but by each wait's own bound
    // (events taken in).
    void stop() { end_.reset(); }

    // Milliseconds a wait may last: its own bound `bound_ms`, cut to what is
    // left of the request (0 once it has run out).
    int call_ms(int bound_ms) const { return end_ ? end_->left_ms(0, bound_ms) : bound_ms; }
    // A deadline no later than the request's end.
    common::Deadline bound(common::Deadline deadline) const { return end_ ? std::min(deadline, *end_) : deadline; }
    // `bound_ms` from now, cut to the request's end.
    common::Deadline within(int bound_ms) const { return bound(common::Deadline::in_ms(bound_ms)); }
    bool passed() const { return end_ && end_->passed(); }

private:
    std::optional<common::Deadline> end_;
    std::optional<common::Deadline::Clock::time_point> started_;
    int spent_ms_ = 0;
};

}  // namespace foveal::platform::linux_desktop
