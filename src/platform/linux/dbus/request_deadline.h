// The one deadline of a request: every call the request makes, on any bus,
// waits no longer than what is left of it, on top of the call's own bound.
// A request that runs out answers with what it has read by then, as it does
// when a read fails.
#pragma once

#include <algorithm>
#include <optional>

#include "common/deadline.h"

namespace foveal::platform::linux_desktop {

// How long one request may take in all. The Node and Python clients give up
// on a reply after 2 s and start foveal again: a request must end well
// before that, on a loaded machine too, whatever the applications and
// services it asks do. One second holds the lock check (250 ms) and three
// calls that take their whole bound (250 ms each), and leaves the other
// second for a machine that runs foveal late and for the pipe.
inline constexpr int request_limit_ms = 1000;

class RequestDeadline {
public:
    // A request begins: it has `request_limit_ms` from now.
    void start() { end_ = common::Deadline::in_ms(request_limit_ms); }
    // Between requests nothing is bounded but by each call's own bound (the
    // warm-up before the first request, events taken in).
    void stop() { end_.reset(); }

    // Milliseconds a call may wait: its own bound `call_ms`, cut to what is
    // left of the request (0 once it has run out).
    int call_ms(int call_ms) const { return end_ ? end_->left_ms(0, call_ms) : call_ms; }
    // A deadline no later than the request's end.
    common::Deadline bound(common::Deadline deadline) const { return end_ ? std::min(deadline, *end_) : deadline; }
    bool passed() const { return end_ && end_->passed(); }

private:
    std::optional<common::Deadline> end_;
};

}  // namespace foveal::platform::linux_desktop
