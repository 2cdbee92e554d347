#include "platform/linux/dbus/call_batch.h"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <utility>

#include <poll.h>

#include "common/deadline.h"
#include "platform/linux/clock/time_limits.h"

namespace foveal::platform::linux_desktop {

using common::Deadline;

// The state of one call. Its reply is taken in order with the connection's
// signals, when libdbus hands it over.
struct CallBatch::Slot {
    DBusConnection* connection = nullptr;
    std::uint64_t* order = nullptr;
    DBusPendingCall* pending = nullptr;
    Deadline deadline{Deadline::Clock::time_point{}};
    bool done = false;
    Outcome outcome;
};

namespace {

// A batch never waits on its sockets longer than this at once.

void call_answered(DBusPendingCall* pending, void* data) {
    auto* slot = static_cast<CallBatch::Slot*>(data);
    DBusMessage* message = dbus_pending_call_steal_reply(pending);
    if (slot->order) slot->outcome.order = ++*slot->order;
    if (!message) return;
    MessageHandle reply(message);
    if (dbus_message_get_type(message) == DBUS_MESSAGE_TYPE_ERROR) {
        const char* name = dbus_message_get_error_name(message);
        const char* sender = dbus_message_get_sender(message);
        slot->outcome.error = name ? name : "";
        slot->outcome.error_sender = sender ? sender : "";
        return;
    }
    slot->outcome.reply = std::move(reply);
}

}  // namespace

bool Outcome::not_running() const {
    return error_sender == DBUS_SERVICE_DBUS &&
           (error == DBUS_ERROR_NAME_HAS_NO_OWNER || error == DBUS_ERROR_SERVICE_UNKNOWN);
}

std::string Outcome::sender() const {
    const char* sender = reply ? dbus_message_get_sender(reply.get()) : nullptr;
    return sender ? sender : "";
}

CallBatch::CallBatch(CallTally* tally) : tally_(tally) {}

CallBatch::~CallBatch() {
    for (const auto& slot : slots_) {
        if (!slot->pending) continue;
        // A call given up on leaves nothing behind: its reply, should it
        // come, is dropped by libdbus.
        if (!dbus_pending_call_get_completed(slot->pending)) dbus_pending_call_cancel(slot->pending);
        dbus_pending_call_unref(slot->pending);
    }
}

std::size_t CallBatch::send(DBusConnection* connection, MessageHandle call, int timeout_ms, std::uint64_t* order) {
    auto slot = std::make_unique<Slot>();
    slot->connection = connection;
    slot->order = order;
    slot->deadline = Deadline::in_ms(std::max(timeout_ms, 0));
    // libdbus writes what it can at once: the call is on its way before the
    // next one is made. Its own timeout is only a backstop: the batch keeps
    // the time itself, as no main loop runs libdbus's timers meanwhile.
    if (!connection || !call || timeout_ms <= 0 ||
        !dbus_connection_send_with_reply(connection, call.get(), &slot->pending, timeout_ms + 1000) || !slot->pending) {
        slot->done = true;
        slot->outcome.timed_out = connection && call && timeout_ms <= 0;
        if (!slot->outcome.timed_out) slot->outcome.error = DBUS_ERROR_DISCONNECTED;
    } else if (!dbus_pending_call_set_notify(slot->pending, call_answered, slot.get(), nullptr)) {
        slot->done = true;
        slot->outcome.error = DBUS_ERROR_NO_MEMORY;
    }
    if (tally_ && slot->pending) ++tally_->calls;
    slots_.push_back(std::move(slot));
    return slots_.size() - 1;
}

Outcome& CallBatch::outcome(std::size_t call) { return slots_.at(call)->outcome; }

DBusMessage* CallBatch::reply(std::size_t call) const { return slots_.at(call)->outcome.reply.get(); }

MessageHandle CallBatch::take_reply(std::size_t call) { return std::move(slots_.at(call)->outcome.reply); }

bool CallBatch::settle() {
    bool waiting = false;
    const auto now = Deadline::Clock::now();
    for (const auto& slot : slots_) {
        if (slot->done) continue;
        if (dbus_pending_call_get_completed(slot->pending)) {
            slot->done = true;
        } else if (!dbus_connection_get_is_connected(slot->connection)) {
            slot->done = true;
            slot->outcome.error = DBUS_ERROR_DISCONNECTED;
        } else if (slot->deadline.passed(now)) {
            slot->done = true;
            slot->outcome.timed_out = true;
            dbus_pending_call_cancel(slot->pending);
        } else {
            waiting = true;
        }
    }
    return waiting;
}

// Waits until a connection with calls outstanding has something to read (or
// room to write what libdbus still holds), or the first of those calls is
// due; then reads and writes what it can without waiting.
void CallBatch::wait_for_input() {
    std::vector<DBusConnection*> connections;
    std::optional<Deadline> soonest;
    for (const auto& slot : slots_) {
        if (slot->done) continue;
        if (!soonest || slot->deadline < *soonest) soonest = slot->deadline;
        if (std::find(connections.begin(), connections.end(), slot->connection) == connections.end())
            connections.push_back(slot->connection);
    }
    if (connections.empty()) return;
    std::vector<pollfd> fds;
    for (DBusConnection* connection : connections) {
        int fd = -1;
        if (!dbus_connection_get_unix_fd(connection, &fd) || fd < 0) continue;
        const short events =
            static_cast<short>(POLLIN | (dbus_connection_has_messages_to_send(connection) ? POLLOUT : 0));
        fds.push_back({fd, events, 0});
    }
    const int wait_ms = soonest->left_ms(0, call_batch_wait_limit_ms);
    if (fds.size() == connections.size()) {
        if (poll(fds.data(), fds.size(), wait_ms) < 0 && errno != EINTR) return;
    } else {
        // A transport without a descriptor to watch: its library waits.
        dbus_connection_read_write(connections.front(), std::min(wait_ms, 1));
    }
    for (DBusConnection* connection : connections) dbus_connection_read_write(connection, 0);
}

void CallBatch::wait() {
    if (tally_ && std::any_of(slots_.begin(), slots_.end(), [](const auto& slot) { return !slot->done; }))
        ++tally_->rounds;
    for (;;) {
        // What has been read is handed out first: replies complete their
        // calls, and signals reach their handlers as the main loop would.
        for (const auto& slot : slots_) {
            if (slot->done) continue;
            while (dbus_connection_dispatch(slot->connection) == DBUS_DISPATCH_DATA_REMAINS) {
            }
        }
        if (!settle()) return;
        wait_for_input();
    }
}

}  // namespace foveal::platform::linux_desktop
