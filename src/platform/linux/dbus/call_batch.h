// Method calls sent together on libdbus connections, their replies collected
// on this thread: one round of calls costs about one round trip instead of
// one per call, and no other thread or main loop takes part. Both the
// desktop's buses and the accessibility bus are asked through it.
//
// While it waits, each connection's messages are dispatched as a main loop
// would: signals that arrive meanwhile reach their handlers, which only
// note them. A call sent with its connection's count of messages has its
// reply numbered in that count, so that an answer can be weighed against the
// signals that came before and after it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <dbus/dbus.h>

namespace foveal::platform::linux_desktop {

struct MessageRelease {
    void operator()(DBusMessage* message) const { dbus_message_unref(message); }
};
using MessageHandle = std::unique_ptr<DBusMessage, MessageRelease>;

// How a call ended: with its reply, with an error (`error` names it,
// `error_sender` says who sent it), or timed out; `order` places the reply
// or error among the connection's messages when the call was sent with
// their count.
struct Outcome {
    MessageHandle reply;
    bool timed_out = false;
    std::string error;
    std::string error_sender;
    std::uint64_t order = 0;

    bool answered() const { return reply != nullptr; }
    // No answer came: the batch gave up waiting, or the bus said none will
    // come (the callee left, or the connection was lost, without replying).
    bool unanswered() const { return timed_out || error == DBUS_ERROR_NO_REPLY; }
    // The service does not run: the bus itself said so.
    bool not_running() const;
    // The sender of the reply: the unique name of the service's owner.
    std::string sender() const;
};

// What batches have sent: the calls, and the rounds (each wait for calls
// still without their answers is one).
struct CallTally {
    std::uint64_t calls = 0;
    std::uint64_t rounds = 0;
};

class CallBatch {
public:
    // `tally`, when given, counts what this batch sends.
    explicit CallBatch(CallTally* tally = nullptr);
    ~CallBatch();
    CallBatch(const CallBatch&) = delete;
    CallBatch& operator=(const CallBatch&) = delete;

    // Sends the call now, to give up after `timeout_ms` (with no time left
    // it times out unsent), and returns its number in the batch. A call
    // that cannot be sent fails at once. `order`, when given, is the
    // connection's count of messages taken in: the reply takes its next
    // number.
    std::size_t send(DBusConnection* connection, MessageHandle call, int timeout_ms, std::uint64_t* order = nullptr);

    // Waits until every call sent so far has its outcome; each waits no
    // longer than its own timeout, counted from its sending, so that a
    // batch of calls to an application that does not answer costs one
    // timeout, not one per call.
    void wait();

    Outcome& outcome(std::size_t call);
    // The reply of an answered call; null otherwise.
    DBusMessage* reply(std::size_t call) const;
    // The reply, handed over; null for a call that was not answered.
    MessageHandle take_reply(std::size_t call);
    std::size_t size() const { return slots_.size(); }
    bool empty() const { return slots_.empty(); }

    struct Slot;

private:
    // Takes in the calls that are complete or past their time; true while
    // some are still waiting.
    bool settle();
    void wait_for_input();

    CallTally* tally_;
    std::vector<std::unique_ptr<Slot>> slots_;
};

}  // namespace foveal::platform::linux_desktop
