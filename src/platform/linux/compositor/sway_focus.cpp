#include "platform/linux/compositor/sway_focus.h"

#include <cerrno>
#include <cstring>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/linux/compositor/bounded_json.h"
#include "platform/linux/compositor/sway_tree.h"

namespace foveal::platform::linux_desktop {
namespace {

constexpr std::string_view subscription = R"(["window","workspace","shutdown"])";
// Windows whose facts are kept, at most; and how long the seats stand in
// for a tree that was refused.
constexpr std::size_t known_windows_limit = 256;
constexpr auto tree_refused_recheck = std::chrono::seconds(5);

int milliseconds_until(std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return static_cast<int>(std::max<std::int64_t>(left.count(), 0));
}

std::optional<std::int32_t> peer_pid(int socket) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 || credentials.pid <= 0)
        return std::nullopt;
    return credentials.pid;
}

}  // namespace

// Only the socket is not a member that ends itself.
SwayFocus::Deadline SwayFocus::round_trip_deadline() const {
    return clock_ ? clock_->within(sway_answer_limit_ms).at() : common::Deadline::in_ms(sway_answer_limit_ms).at();
}

SwayFocus::~SwayFocus() {
    if (socket_ >= 0) close(socket_);
}

void SwayFocus::lose() {
    if (socket_ >= 0) close(socket_);
    socket_ = -1;
    ended_ = false;
    // What a huge message grew it to goes with the connection.
    std::string().swap(buffer_);
    focused_.reset();
    unsure_ = true;
    sent_.reset();
}

bool SwayFocus::available() {
    if (socket_ >= 0) return true;
    return connect(round_trip_deadline());
}

bool SwayFocus::connect(Deadline deadline) {
    // Without the compositor's process to hold the socket to, any program
    // listening where SWAYSOCK points would be taken for sway.
    if (!path_ || path_->empty() || !compositor_pid_) return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path_->size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path_->c_str(), path_->size() + 1);
    socket_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (socket_ < 0) return false;
    // A listening Unix socket takes the connection at once or refuses it.
    if (::connect(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        peer_pid(socket_) != compositor_pid_) {
        lose();
        return false;
    }
    const auto subscribed = ask(i3_ipc::subscribe, subscription, deadline);
    if (!subscribed || !parse_bounded_json(subscribed->payload).value("success", false)) {
        lose();
        return false;
    }
    return true;
}

bool SwayFocus::write_all(const std::string& bytes, Deadline deadline) {
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t sent = send(socket_, bytes.data() + written, bytes.size() - written, MSG_NOSIGNAL);
        if (sent > 0) {
            written += static_cast<std::size_t>(sent);
            continue;
        }
        if (sent < 0 && errno == EINTR) continue;
        if (sent < 0 && errno != EAGAIN) return false;
        pollfd descriptor{socket_, POLLOUT, 0};
        const int wait = milliseconds_until(deadline);
        if (wait <= 0 || poll(&descriptor, 1, wait) <= 0) return false;
    }
    return true;
}

std::optional<i3_ipc::Message> SwayFocus::ask(std::uint32_t type, std::string_view payload, Deadline deadline) {
    if (socket_ < 0 || !write_all(i3_ipc::message(type, payload), deadline)) return std::nullopt;
    return reply_to(type, deadline);
}

std::optional<i3_ipc::Message> SwayFocus::reply_to(std::uint32_t type, Deadline deadline) {
    char chunk[65536];
    for (;;) {
        bool broken = false;
        while (auto message = i3_ipc::take_message(buffer_, broken)) {
            if (message->type & i3_ipc::event_bit) {
                take_event(*message);
                if (socket_ < 0) return std::nullopt;
                continue;
            }
            if (message->type == type) return message;
            // A reply to nothing asked: the stream cannot be trusted.
            broken = true;
            break;
        }
        if (broken) return std::nullopt;
        const ssize_t got = recv(socket_, chunk, sizeof chunk, 0);
        if (got > 0) {
            buffer_.append(chunk, static_cast<std::size_t>(got));
            continue;
        }
        if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
            ended_ = true;
            return std::nullopt;
        }
        if (errno == EINTR) continue;
        pollfd descriptor{socket_, POLLIN, 0};
        const int wait = milliseconds_until(deadline);
        if (wait <= 0 || poll(&descriptor, 1, wait) <= 0) return std::nullopt;
    }
}

void SwayFocus::take_event(const i3_ipc::Message& event) {
    if (event.type == i3_ipc::shutdown_event) {
        lose();
        return;
    }
    if (event.type != i3_ipc::window_event) {
        // A workspace shown or emptied may take the focus off every window.
        if (event.type == i3_ipc::workspace_event) unsure_ = true;
        return;
    }
    const auto payload = parse_bounded_json(event.payload);
    if (!payload.is_object()) {
        unsure_ = true;
        return;
    }
    const std::string change = payload.value("change", "");
    const auto container = payload.find("container");
    const auto window = container != payload.end() ? window_of(*container) : std::nullopt;
    if (window && change == "close") known_.erase(window->id);
    else if (window) remember(*window);
    if (change == "focus") {
        // The latest word on the focus, whatever came before it.
        focused_ = window;
        unsure_ = !window;
    } else if (change == "title") {
        if (focused_ && window && window->id == focused_->id) *focused_ = *window;
    } else if (change == "close") {
        if (focused_ && (!window || window->id == focused_->id)) unsure_ = true;
    } else if (change != "new" && change != "urgent" && change != "mark") {
        // Moved, floated, made full-screen: the focus may have gone elsewhere.
        unsure_ = true;
    }
}

void SwayFocus::remember(const CompositorWindow& window) {
    if (known_.size() >= known_windows_limit && !known_.count(window.id)) known_.erase(known_.begin());
    known_[window.id] = window;
}

std::optional<CompositorWindow> SwayFocus::focus_from_seats(Deadline deadline) {
    if (socket_ < 0 && !connect(deadline)) return std::nullopt;
    const auto seats = ask(i3_ipc::get_seats, "", deadline);
    if (!seats) return std::nullopt;
    const auto focus = seat_focus(parse_bounded_json(seats->payload));
    const auto known = focus ? known_.find(*focus) : known_.end();
    if (known == known_.end()) return std::nullopt;
    return known->second;
}

bool SwayFocus::take_tree(const std::string& payload) {
    bool readable = false;
    auto window = focused_window(parse_bounded_json(payload), readable);
    if (!readable) return false;
    if (window) remember(*window);
    focused_ = std::move(window);
    unsure_ = false;
    return true;
}

bool SwayFocus::send_round_trip(Deadline deadline) {
    const std::uint32_t type = unsure_ && !tree_refused() ? i3_ipc::get_tree : i3_ipc::get_version;
    if (!write_all(i3_ipc::message(type, ""), deadline)) return false;
    sent_ = type;
    return true;
}

bool SwayFocus::take_round_trip(Deadline deadline) {
    const auto type = sent_;
    sent_.reset();
    if (!type) return false;
    const auto reply = reply_to(*type, deadline);
    return reply && (*type != i3_ipc::get_tree || take_tree(reply->payload));
}

void SwayFocus::ask() {
    const Deadline deadline = round_trip_deadline();
    if (socket_ < 0 && !connect(deadline)) return;
    // A reply nobody read (its request ended before the window was asked
    // for) comes first on the socket.
    if ((sent_ && !take_round_trip(deadline)) || !send_round_trip(deadline)) lose();
}

bool SwayFocus::tree_refused() const {
    return tree_refused_until_ && std::chrono::steady_clock::now() < *tree_refused_until_;
}

CompositorAnswer SwayFocus::seats_answer(Deadline deadline) {
    auto window = focus_from_seats(deadline);
    if (!window) return {};
    return {true, std::move(window)};
}

CompositorAnswer SwayFocus::failed(bool tree_asked, Deadline deadline) {
    const bool ended = ended_;
    lose();
    // A tree that is no tree, or no answer at all: nothing is said. Only
    // where sway ended the connection as the tree was asked for do the
    // seats stand in for it.
    if (!tree_asked || !ended) return {};
    tree_refused_until_ = std::chrono::steady_clock::now() + tree_refused_recheck;
    return seats_answer(deadline);
}

CompositorAnswer SwayFocus::front() {
    const Deadline deadline = round_trip_deadline();
    if (socket_ < 0 && !connect(deadline)) return {};
    // One round trip brings the events before it in; when they leave the
    // focus unsure, or it already was, the tree is read.
    const bool tree_trip = sent_ ? *sent_ == i3_ipc::get_tree : unsure_ && !tree_refused();
    if ((!sent_ && !send_round_trip(deadline)) || !take_round_trip(deadline)) return failed(tree_trip, deadline);
    if (unsure_) {
        if (tree_refused()) return seats_answer(deadline);
        const auto tree = ask(i3_ipc::get_tree, "", deadline);
        if (!tree || !take_tree(tree->payload)) return failed(true, deadline);
    }
    tree_refused_until_.reset();
    return {true, focused_};
}

}  // namespace foveal::platform::linux_desktop
