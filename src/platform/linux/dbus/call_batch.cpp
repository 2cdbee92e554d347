#include "platform/linux/dbus/call_batch.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include <glib.h>
#include <poll.h>

namespace glance::platform::linux_desktop {
namespace {

CallTally tally;

}  // namespace

const CallTally& call_tally() { return tally; }

CallBatch::~CallBatch() = default;

std::size_t CallBatch::send(DBusConnection* connection, MessageHandle call, int timeout_ms) {
    Call entry;
    entry.connection = connection;
    entry.deadline_us = g_get_monotonic_time() + std::int64_t{std::max(timeout_ms, 0)} * 1000;
    if (timeout_ms <= 0) {
        // No time left (the request's deadline has passed): the call is not
        // made at all, and counts as unanswered.
        entry.outcome = Outcome::timed_out;
        calls_.push_back(std::move(entry));
        return calls_.size() - 1;
    }
    DBusPendingCall* pending = nullptr;
    // libdbus writes what it can at once: the call is on its way before the
    // next one is made. Its own timeout is only a backstop: the batch keeps
    // the time itself, as no main loop runs libdbus's timers meanwhile.
    if (connection && call && dbus_connection_send_with_reply(connection, call.get(), &pending, timeout_ms + 1000) &&
        pending) {
        entry.pending.reset(pending);
        ++tally.calls;
    } else {
        entry.outcome = Outcome::failed;
    }
    calls_.push_back(std::move(entry));
    return calls_.size() - 1;
}

bool CallBatch::settle(std::int64_t now_us) {
    bool waiting = false;
    for (Call& call : calls_) {
        if (call.outcome != Outcome::waiting) continue;
        if (dbus_pending_call_get_completed(call.pending.get())) {
            call.reply.reset(dbus_pending_call_steal_reply(call.pending.get()));
            call.pending.reset();
            if (!call.reply) {
                call.outcome = Outcome::failed;
            } else if (dbus_message_get_type(call.reply.get()) == DBUS_MESSAGE_TYPE_ERROR) {
                const char* name = dbus_message_get_error_name(call.reply.get());
                call.outcome =
                    name && std::strcmp(name, DBUS_ERROR_NO_REPLY) == 0 ? Outcome::timed_out : Outcome::failed;
                call.reply.reset();
            } else {
                call.outcome = Outcome::answered;
            }
        } else if (now_us >= call.deadline_us) {
            call.pending.reset();  // cancelled: a late reply is dropped by libdbus
            call.outcome = Outcome::timed_out;
        } else if (!dbus_connection_get_is_connected(call.connection)) {
            call.pending.reset();
            call.outcome = Outcome::failed;
        } else {
            waiting = true;
        }
    }
    return waiting;
}

// Waits until a connection with calls outstanding has something to read, or
// the first of those calls is due.
void CallBatch::wait_for_input(std::int64_t now_us) {
    std::vector<pollfd> fds;
    std::vector<DBusConnection*> connections;
    std::int64_t due_us = INT64_MAX;
    for (const Call& call : calls_) {
        if (call.outcome != Outcome::waiting) continue;
        due_us = std::min(due_us, call.deadline_us);
        if (std::find(connections.begin(), connections.end(), call.connection) != connections.end()) continue;
        connections.push_back(call.connection);
        int fd = -1;
        if (dbus_connection_get_unix_fd(call.connection, &fd) && fd >= 0) fds.push_back({fd, POLLIN, 0});
    }
    const int wait_ms = static_cast<int>(std::clamp<std::int64_t>((due_us - now_us + 999) / 1000, 0, 1000));
    if (fds.size() == connections.size()) {
        if (poll(fds.data(), fds.size(), wait_ms) < 0 && errno != EINTR) return;
    } else if (!connections.empty()) {
        // A transport without a descriptor to watch: its library waits.
        dbus_connection_read_write(connections.front(), std::min(wait_ms, 1));
    }
    for (DBusConnection* connection : connections) dbus_connection_read_write(connection, 0);
}

void CallBatch::wait() {
    if (std::any_of(calls_.begin(), calls_.end(), [](const Call& call) { return call.outcome == Outcome::waiting; }))
        ++tally.rounds;
    for (;;) {
        // What has been read is handed out first: replies complete their
        // calls, and signals reach their handlers as the main loop would.
        for (const Call& call : calls_) {
            if (call.outcome != Outcome::waiting) continue;
            while (dbus_connection_dispatch(call.connection) == DBUS_DISPATCH_DATA_REMAINS) {
            }
        }
        const std::int64_t now_us = g_get_monotonic_time();
        if (!settle(now_us)) return;
        wait_for_input(now_us);
    }
}

}  // namespace glance::platform::linux_desktop
