// The focused window as sway (or another compositor speaking i3's IPC on
// SWAYSOCK) knows it. foveal subscribes to the compositor's window and
// workspace events once, and follows the focus from them; each request then
// makes one round trip on the same socket, since the compositor writes a
// reply after every event it sent before: once the reply is in, the focus is
// as fresh as the compositor's own. Events that move the focus without
// naming the window (a workspace switched, the focused window closed or
// moved) make that round trip a reading of the whole tree instead.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "platform/linux/clock/request_deadline.h"
#include "platform/linux/compositor/compositor_window.h"
#include "platform/linux/compositor/i3_ipc.h"

namespace foveal::platform::linux_desktop {

class SwayFocus final : public CompositorSource {
public:
    // `socket` is the IPC socket's path; `compositor_pid` is the process the
    // socket must belong to (the Wayland socket's peer), so that a stale
    // path another program listens on is not taken for sway. Without it the
    // socket is not asked at all.
    // Its round trips keep to `clock`, the request's, when there is one.
    SwayFocus(std::optional<std::string> socket, std::optional<std::int32_t> compositor_pid,
              const RequestDeadline* clock = nullptr)
        : path_(std::move(socket)), compositor_pid_(compositor_pid), clock_(clock) {}
    ~SwayFocus() override;
    SwayFocus(const SwayFocus&) = delete;
    SwayFocus& operator=(const SwayFocus&) = delete;

    bool available() override;
    void ask() override;
    CompositorAnswer front() override;

    // The socket, readable while the compositor's events wait; -1 while not
    // connected.
    int descriptor() const { return socket_; }
    // Whether bytes read past the last reply (events, most likely) wait to
    // be taken in.
    bool holds_bytes() const { return !buffer_.empty(); }

private:
    using Deadline = std::chrono::steady_clock::time_point;
    // The end of one request's round trips: `sway_answer_limit_ms` from
    // now, cut to the request's end.
    Deadline round_trip_deadline() const;
    bool connect(Deadline deadline);
    void lose();
    // Sends one message and reads until its reply, taking in the events
    // before it; nothing when the socket failed or time ran out.
    std::optional<i3_ipc::Message> ask(std::uint32_t type, std::string_view payload, Deadline deadline);
    std::optional<i3_ipc::Message> reply_to(std::uint32_t type, Deadline deadline);
    // The round trip that brings the focus up to date: the whole tree when
    // the focus is unsure, else the cheapest request there is.
    bool send_round_trip(Deadline deadline);
    // Awaits the round trip sent and takes in what it brought.
    bool take_round_trip(Deadline deadline);
    bool write_all(const std::string& bytes, Deadline deadline);
    void take_event(const i3_ipc::Message& event);
    bool take_tree(const std::string& payload);
    // The tree could not be had: sway ends the connection of a client
    // whose reply would pass its limit (4 MB: a window carrying megabytes
    // of marks, which any client can set). The focused node's id from the
    // seats, on a new connection, and the facts heard of that window
    // before; nothing when none were.
    std::optional<CompositorWindow> focus_from_seats(Deadline deadline);
    CompositorAnswer seats_answer(Deadline deadline);
    bool tree_refused() const;
    // The connection is let go after a failed read; the seats answer when
    // sway ended it as the tree was asked for.
    CompositorAnswer failed(bool tree_asked, Deadline deadline);
    void remember(const CompositorWindow& window);

    std::optional<std::string> path_;
    std::optional<std::int32_t> compositor_pid_;
    const RequestDeadline* clock_;
    int socket_ = -1;
    bool ended_ = false;  // sway closed the connection
    std::string buffer_;
    std::optional<CompositorWindow> focused_;
    // An event moved the focus without saying where: the tree is read again.
    bool unsure_ = true;
    // The request sent by ask() whose reply is not read yet.
    std::optional<std::uint32_t> sent_;
    // What events and trees said of windows, by id (bounded), kept across
    // connections to the same compositor: its ids are never reused.
    std::map<std::uint64_t, CompositorWindow> known_;
    // The tree was refused: until then the seats stand in for it.
    std::optional<std::chrono::steady_clock::time_point> tree_refused_until_;
};

}  // namespace foveal::platform::linux_desktop
