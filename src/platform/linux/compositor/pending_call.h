// One call to the compositor sent now and awaited later: sent while the
// lock's round trip is out, its answer is in by the time the gates let the
// window in front be read, so the two cost one wait. Whoever holds it drops
// it at the next request (its reply is then let go unread).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "common/deadline.h"
#include "platform/linux/dbus/bus_link.h"
#include "platform/linux/dbus/call_batch.h"

namespace foveal::platform::linux_desktop {

class PendingCall {
public:
    // `limit_ms` bounds the call and whatever is asked on the strength of
    // its answer.
    PendingCall(BusLink& link, const Call& call, int limit_ms)
        : deadline_(link.within(limit_ms)), connection_(link.connections()),
          number_(link.call(batch_, call, deadline_.left_ms(0, session_call_timeout_ms))) {}
    PendingCall(const PendingCall&) = delete;
    PendingCall& operator=(const PendingCall&) = delete;

    const Outcome& outcome() {
        batch_.wait();
        return batch_.outcome(number_);
    }
    const common::Deadline& deadline() const { return deadline_; }
    // Whether it went out on `link`'s present connection: one sent on a
    // connection since lost will not be answered, and is asked again.
    bool current_on(const BusLink& link) const { return connection_ == link.connections(); }

private:
    common::Deadline deadline_;
    std::uint64_t connection_;
    CallBatch batch_;
    std::size_t number_;
};

// The call `sent` ahead for this request while it is still good, else the
// one `ask` sends now; null when the source is not to be asked.
template <typename Ask>
std::unique_ptr<PendingCall> sent_or_asked(std::unique_ptr<PendingCall>& sent, const BusLink& link, Ask ask) {
    if (!sent || !sent->current_on(link)) ask();
    return std::move(sent);
}

}  // namespace foveal::platform::linux_desktop
