// Method calls sent together on libdbus connections (glance's own to the
// accessibility bus), their replies collected on this thread: one round of
// calls costs about one round trip instead of one per call, and no other
// thread or main loop takes part.
//
// While it waits, each connection's messages are dispatched as a main loop
// would: signals that arrive meanwhile reach their handlers, which only
// note them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <dbus/dbus.h>

namespace glance::platform::linux_desktop {

struct MessageRelease {
    void operator()(DBusMessage* message) const { dbus_message_unref(message); }
};
using MessageHandle = std::unique_ptr<DBusMessage, MessageRelease>;

// What this process's batches have sent so far: the calls, and the rounds
// (each wait for calls still without their answers is one). What a request
// costs the applications it asks is told by these two figures.
struct CallTally {
    std::uint64_t calls = 0;
    std::uint64_t rounds = 0;
};
const CallTally& call_tally();

class CallBatch {
public:
    CallBatch() = default;
    ~CallBatch();
    CallBatch(const CallBatch&) = delete;
    CallBatch& operator=(const CallBatch&) = delete;

    // Sends the call now and returns its number in the batch; it gives up
    // after `timeout_ms`. A call that cannot be sent counts as failed; one
    // with no time at all is not sent, and counts as timed out.
    std::size_t send(DBusConnection* connection, MessageHandle call, int timeout_ms);

    // Waits until every call sent so far has its reply or has timed out;
    // each waits no longer than its own timeout, counted from its sending,
    // so that a batch of calls to an application that does not answer costs
    // one timeout, not one per call.
    void wait();

    enum class Outcome { waiting, answered, failed, timed_out };
    Outcome outcome(std::size_t call) const { return calls_.at(call).outcome; }
    // The reply of an answered call; null otherwise.
    DBusMessage* reply(std::size_t call) const { return calls_.at(call).reply.get(); }
    // The reply, handed over; null for a call that was not answered.
    MessageHandle take_reply(std::size_t call) { return std::move(calls_.at(call).reply); }
    std::size_t size() const { return calls_.size(); }

private:
    struct PendingRelease {
        void operator()(DBusPendingCall* pending) const {
            dbus_pending_call_cancel(pending);
            dbus_pending_call_unref(pending);
        }
    };
    struct Call {
        DBusConnection* connection = nullptr;
        std::int64_t deadline_us = 0;
        std::unique_ptr<DBusPendingCall, PendingRelease> pending;
        MessageHandle reply;
        Outcome outcome = Outcome::waiting;
    };
    // Takes in the calls that are complete or past their time; true while
    // some are still waiting.
    bool settle(std::int64_t now_us);
    void wait_for_input(std::int64_t now_us);

    std::vector<Call> calls_;
};

}  // namespace glance::platform::linux_desktop
