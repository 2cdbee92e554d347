// The sway client against a stand-in compositor on a socket of the test's
// own: what it answers from the tree and from the events it follows, and
// that it fails closed (no answer) when the compositor stops answering.
#include "platform/linux/compositor/sway_focus.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/linux/compositor/i3_ipc.h"
#include "platform/linux/compositor/sway_tree.h"

namespace foveal::platform::linux_desktop {
namespace {

std::string container(int id, int pid, std::string_view app_id, std::string_view title, bool focused = false) {
    return std::string(R"({"type":"con","id":)") + std::to_string(id) + R"(,"pid":)" + std::to_string(pid) +
           R"(,"app_id":")" + std::string(app_id) + R"(","name":")" + std::string(title) + R"(","focused":)" +
           (focused ? "true" : "false") + "}";
}

std::string tree_with(const std::vector<std::string>& windows) {
    std::string nodes;
    for (const auto& window : windows) nodes += (nodes.empty() ? "" : ",") + window;
    return R"({"type":"root","id":1,"focused":false,"nodes":[{"type":"output","id":2,"nodes":[)"
           R"({"type":"workspace","id":3,"focused":false,"nodes":[)" +
           nodes + R"(],"floating_nodes":[]}]}]})";
}

std::string window_event(std::string_view change, const std::string& window) {
    return std::string(R"({"change":")") + std::string(change) + R"(","container":)" + window + "}";
}

// A compositor on a socket: it answers each request with what `answer`
// gives for its type, after sending whatever events the test queued.
class StandInCompositor {
public:
    StandInCompositor() {
        path_ = (std::filesystem::temp_directory_path() / ("sway-ipc-test-" + std::to_string(getpid()))).string();
        unlink(path_.c_str());
        listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
        bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(listener_, 4);
        thread_ = std::thread([this] { serve(); });
    }
    ~StandInCompositor() {
        stop_ = true;
        shutdown(listener_, SHUT_RDWR);
        thread_.join();
        close(listener_);
        unlink(path_.c_str());
    }
    const std::string& path() const { return path_; }

    void set_tree(std::string tree) {
        std::lock_guard lock(mutex_);
        tree_ = std::move(tree);
    }
    // Sent before the reply to the next request.
    void queue_event(std::uint32_t type, std::string payload) {
        std::lock_guard lock(mutex_);
        events_.push_back(i3_ipc::message(type, payload));
    }
    void set_silent(bool silent) { silent_ = silent; }
    // As sway does with a client whose reply would pass its limit (a
    // window carrying megabytes of marks): it ends the connection when
    // the tree is asked for.
    void set_tree_refused(bool refused) { tree_refused_ = refused; }
    void set_seat_focus(std::uint64_t id) { seat_focus_ = id; }
    int trees_asked() const { return trees_; }
    int requests() const { return requests_; }

private:
    void serve() {
        while (!stop_) {
            pollfd waiting{listener_, POLLIN, 0};
            if (poll(&waiting, 1, 50) <= 0) continue;
            const int client = accept(listener_, nullptr, nullptr);
            if (client < 0) continue;
            talk(client);
            close(client);
        }
    }
    void talk(int client) {
        std::string buffer;
        char chunk[4096];
        while (!stop_) {
            pollfd waiting{client, POLLIN, 0};
            if (poll(&waiting, 1, 50) <= 0) continue;
            const ssize_t got = recv(client, chunk, sizeof chunk, 0);
            if (got <= 0) return;
            buffer.append(chunk, static_cast<std::size_t>(got));
            bool broken = false;
            while (auto request = i3_ipc::take_message(buffer, broken)) {
                if (silent_) {
                    ++requests_;
                    continue;
                }
                if (tree_refused_ && request->type == i3_ipc::get_tree) {
                    ++trees_;
                    return;
                }
                std::string out;
                {
                    std::lock_guard lock(mutex_);
                    for (const auto& event : events_) out += event;
                    events_.clear();
                    if (request->type == i3_ipc::get_tree) ++trees_;
                    const std::string seats = R"([{"name":"seat0","focus":)" + std::to_string(seat_focus_) + "}]";
                    const std::string payload = request->type == i3_ipc::subscribe  ? R"({"success":true})"
                                                : request->type == i3_ipc::get_tree ? tree_
                                                : request->type == i3_ipc::get_seats
                                                    ? seats
                                                    : R"({"human_readable":"stand-in"})";
                    out += i3_ipc::message(request->type, payload);
                }
                send(client, out.data(), out.size(), MSG_NOSIGNAL);
                // Counted once answered: events queued from now on go with
                // the next reply.
                ++requests_;
            }
            if (broken) return;
        }
    }

    std::string path_;
    int listener_ = -1;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> silent_{false};
    std::atomic<bool> tree_refused_{false};
    std::atomic<std::uint64_t> seat_focus_{0};
    std::atomic<int> trees_{0};
    std::atomic<int> requests_{0};
    std::mutex mutex_;
    std::string tree_ = tree_with({});
    std::vector<std::string> events_;
};

TEST(I3Ipc, MessagesRoundTripAndPartialOnesWait) {
    std::string stream = i3_ipc::message(i3_ipc::get_tree, "{}") + i3_ipc::message(i3_ipc::window_event, "[1]");
    std::string partial = stream.substr(0, i3_ipc::header_size + 1);
    bool broken = false;
    EXPECT_FALSE(i3_ipc::take_message(partial, broken));
    EXPECT_FALSE(broken);
    auto first = i3_ipc::take_message(stream, broken);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->type, i3_ipc::get_tree);
    EXPECT_EQ(first->payload, "{}");
    auto second = i3_ipc::take_message(stream, broken);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->type, i3_ipc::window_event);
    EXPECT_TRUE(stream.empty());
}

TEST(I3Ipc, BytesThatAreNoMessageBreakTheStream) {
    bool broken = false;
    std::string garbage = "HTTP/1.1 200 OK\r\n";
    EXPECT_FALSE(i3_ipc::take_message(garbage, broken));
    EXPECT_TRUE(broken);
    std::string huge = i3_ipc::message(i3_ipc::get_tree, "").substr(0, 6);
    const std::uint32_t length = i3_ipc::payload_limit + 1, type = i3_ipc::get_tree;
    huge.append(reinterpret_cast<const char*>(&length), 4).append(reinterpret_cast<const char*>(&type), 4);
    EXPECT_FALSE(i3_ipc::take_message(huge, broken));
    EXPECT_TRUE(broken);
}

TEST(SwayTree, FocusedWindowFactsAndTheFocusOnNoWindow) {
    bool readable = false;
    const auto tree = nlohmann::json::parse(tree_with({container(10, 100, "org.gnome.TextEditor", "notes.txt"),
                                                       container(11, 101, "org.xfce.mousepad", "Mousepad", true)}));
    const auto focused = focused_window(tree, readable);
    ASSERT_TRUE(readable);
    ASSERT_TRUE(focused);
    EXPECT_EQ(*focused, (CompositorWindow{101, "org.xfce.mousepad", "", "Mousepad", 11}));

    // The focus on an empty workspace: no window, though the tree was read.
    auto empty = nlohmann::json::parse(tree_with({container(10, 100, "a.b", "x")}));
    empty["nodes"][0]["nodes"][0]["focused"] = true;
    EXPECT_FALSE(focused_window(empty, readable));
    EXPECT_TRUE(readable);
    EXPECT_FALSE(focused_window(nlohmann::json::parse("[1,2]"), readable));
    EXPECT_FALSE(readable);

    // An XWayland window has no app_id but an X11 class.
    const auto x = nlohmann::json::parse(
        R"({"type":"floating_con","id":12,"pid":7,"app_id":null,"name":"xterm","window_properties":{"class":"XTerm"}})");
    EXPECT_EQ(window_of(x), (CompositorWindow{7, "", "XTerm", "xterm", 12}));
    EXPECT_FALSE(window_of(nlohmann::json::parse(R"({"type":"con","id":13,"name":"split"})")));
}

// What any client of the socket can put in the tree (a window's title, a
// branch of containers nested without end) costs foveal no more than the
// limits: a title is kept to 64 KiB on a whole character, and a tree nested
// past the parse's bound is no tree (no answer), refused as it is read.
TEST(SwayFocus, TitlesAreCutAndATreeNestedTooDeepIsNoAnswer) {
    StandInCompositor sway;
    std::string title = "a";
    while (title.size() < 100 * 1024) title += "€";
    std::string app_id(40 * 1024, 'x');
    sway.set_tree(tree_with({container(10, 100, app_id, title, true)}));
    SwayFocus focus(sway.path(), getpid());
    auto answer = focus.front();
    ASSERT_TRUE(answer.window);
    EXPECT_LE(answer.window->title.size(), compositor_title_limit);
    EXPECT_GT(answer.window->title.size(), compositor_title_limit - 3);
    EXPECT_EQ(answer.window->title, title.substr(0, answer.window->title.size()));
    EXPECT_EQ((answer.window->title.size() - 1) % 3, 0u) << "cut inside a character";
    EXPECT_EQ(answer.window->app_id.size(), compositor_name_limit);

    // Beside the focused window, a branch a million containers deep.
    std::string deep;
    for (int i = 0; i < 1000000; ++i) deep += R"({"nodes":[)";
    for (int i = 0; i < 1000000; ++i) deep += "]}";
    sway.set_tree(tree_with({container(10, 100, "a.b", "one", true), deep}));
    sway.queue_event(i3_ipc::workspace_event, R"({"change":"focus"})");
    EXPECT_FALSE(focus.front().answered);
}

TEST(SwayFocus, FollowsTheFocusFromEventsWithOneRoundTripEach) {
    StandInCompositor sway;
    sway.set_tree(tree_with({container(10, 100, "org.gnome.TextEditor", "notes.txt", true)}));
    SwayFocus focus(sway.path(), getpid());
    ASSERT_TRUE(focus.available());
    auto answer = focus.front();
    ASSERT_TRUE(answer.answered);
    ASSERT_TRUE(answer.window);
    EXPECT_EQ(answer.window->pid, 100);
    EXPECT_EQ(sway.trees_asked(), 1);

    // The switch is told by an event that comes before the round trip's
    // reply: the very next answer names the new window, without a tree.
    sway.queue_event(i3_ipc::window_event, window_event("focus", container(11, 101, "org.xfce.mousepad", "Mousepad")));
    answer = focus.front();
    ASSERT_TRUE(answer.window);
    EXPECT_EQ(answer.window->pid, 101);
    EXPECT_EQ(answer.window->id, 11u);
    EXPECT_EQ(sway.trees_asked(), 1);

    // Its title changes; another window's title change is no focus change.
    sway.queue_event(i3_ipc::window_event, window_event("title", container(11, 101, "org.xfce.mousepad", "*notes")));
    sway.queue_event(i3_ipc::window_event, window_event("title", container(10, 100, "org.gnome.TextEditor", "other")));
    answer = focus.front();
    ASSERT_TRUE(answer.window);
    EXPECT_EQ(answer.window->title, "*notes");
    EXPECT_EQ(answer.window->pid, 101);

    // A workspace switch says nothing of windows: the tree decides, and an
    // empty workspace has no window in front.
    sway.set_tree(tree_with({}));
    sway.queue_event(i3_ipc::workspace_event, R"({"change":"focus"})");
    answer = focus.front();
    EXPECT_TRUE(answer.answered);
    EXPECT_FALSE(answer.window);
    EXPECT_EQ(sway.trees_asked(), 2);
}

// ask() sends the round trip at once (it goes out beside the lock's), and
// the next front() reads its reply instead of asking again: the answer is
// the compositor's as of the ask. A reply no front() read is taken in by the
// next ask(), and never read as the answer to a later round trip.
TEST(SwayFocus, TheRoundTripSentAheadIsTheOneFrontReads) {
    StandInCompositor sway;
    sway.set_tree(tree_with({container(10, 100, "org.gnome.TextEditor", "notes.txt", true)}));
    SwayFocus focus(sway.path(), getpid());
    ASSERT_TRUE(focus.front().window);
    const auto await_requests = [&](int count) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (sway.requests() < count && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return sway.requests();
    };
    // The subscription and the first tree.
    const int before = await_requests(2);
    ASSERT_EQ(before, 2);

    focus.ask();
    ASSERT_EQ(await_requests(before + 1), before + 1) << "ask() sent nothing";
    // The focus moves once the compositor has answered the ask: front()
    // names the window of the ask's answer, without a request of its own.
    sway.queue_event(i3_ipc::window_event, window_event("focus", container(11, 101, "org.xfce.mousepad", "Mousepad")));
    auto answer = focus.front();
    ASSERT_TRUE(answer.window);
    EXPECT_EQ(answer.window->pid, 100);
    EXPECT_EQ(sway.requests(), before + 1);
    answer = focus.front();
    ASSERT_TRUE(answer.window);
    EXPECT_EQ(answer.window->pid, 101);

    // An ask nobody read, then the next request's: the second reply is the
    // answer, and the event sent before it counts.
    focus.ask();
    ASSERT_EQ(await_requests(before + 3), before + 3);
    sway.queue_event(i3_ipc::window_event, window_event("focus", container(10, 100, "org.gnome.TextEditor", "notes")));
    focus.ask();
    answer = focus.front();
    ASSERT_TRUE(answer.answered);
    ASSERT_TRUE(answer.window);
    EXPECT_EQ(answer.window->pid, 100);
    EXPECT_EQ(answer.window->title, "notes");
    EXPECT_EQ(await_requests(before + 4), before + 4);
    EXPECT_EQ(sway.trees_asked(), 1);
}

// A window with megabytes of marks in front: sway ends the connection as
// the tree is asked for (its replies are refused past 4 MB). The seats
// still name the focused node, and what was heard of that window before
// names it; a node nothing was heard of names no window.
TEST(SwayFocus, WhenSwayRefusesTheTreeTheSeatsNameTheFocusedWindow) {
    StandInCompositor sway;
    sway.set_tree(tree_with({container(10, 100, "org.gnome.TextEditor", "notes.txt", true)}));
    SwayFocus focus(sway.path(), getpid());
    ASSERT_TRUE(focus.front().window);
    sway.queue_event(i3_ipc::window_event, window_event("focus", container(11, 101, "org.xfce.mousepad", "Mousepad")));
    ASSERT_EQ(focus.front().window->pid, 101);

    // The editor is marked beyond the limit and brought back in front by a
    // workspace switch, which says nothing of windows.
    sway.set_tree_refused(true);
    sway.set_seat_focus(10);
    sway.queue_event(i3_ipc::workspace_event, R"({"change":"focus"})");
    for (int request = 0; request < 3; ++request) {
        const auto answer = focus.front();
        ASSERT_TRUE(answer.answered) << "request " << request;
        ASSERT_TRUE(answer.window);
        EXPECT_EQ(*answer.window, (CompositorWindow{100, "org.gnome.TextEditor", "", "notes.txt", 10}));
    }
    // The tree was asked for once: while it is refused, the seats alone.
    EXPECT_EQ(sway.trees_asked(), 2);
    sway.set_seat_focus(12);
    EXPECT_FALSE(focus.front().window);
}

TEST(SwayFocus, TheFocusedWindowClosingIsReadFromTheTree) {
    StandInCompositor sway;
    sway.set_tree(tree_with({container(10, 100, "a.b", "one", true)}));
    SwayFocus focus(sway.path(), getpid());
    ASSERT_TRUE(focus.front().window);
    sway.set_tree(tree_with({container(12, 102, "c.d", "two", true)}));
    sway.queue_event(i3_ipc::window_event, window_event("close", container(10, 100, "a.b", "one")));
    const auto answer = focus.front();
    ASSERT_TRUE(answer.window);
    EXPECT_EQ(answer.window->pid, 102);
}

TEST(SwayFocus, NoAnswerFromASilentCompositorOrASocketOfAnotherProcess) {
    StandInCompositor sway;
    sway.set_tree(tree_with({container(10, 100, "a.b", "one", true)}));
    // The socket is this process's; a compositor of another pid is not it.
    SwayFocus stranger(sway.path(), getpid() + 1);
    EXPECT_FALSE(stranger.available());
    EXPECT_FALSE(stranger.front().answered);
    EXPECT_EQ(sway.requests(), 0);
    // Nor when the compositor's process is not known (no Wayland socket to
    // ask): any program can listen on a path SWAYSOCK names.
    SwayFocus unknown(sway.path(), std::nullopt);
    EXPECT_FALSE(unknown.available());
    EXPECT_FALSE(unknown.front().answered);
    EXPECT_EQ(sway.requests(), 0);

    SwayFocus focus(sway.path(), getpid());
    ASSERT_TRUE(focus.front().answered);
    sway.set_silent(true);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(focus.front().answered);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
    // Once it answers again, a new connection asks afresh.
    sway.set_silent(false);
    EXPECT_TRUE(focus.front().answered);

    SwayFocus nowhere(std::string("/nonexistent/sway-ipc.sock"), std::nullopt);
    EXPECT_FALSE(nowhere.available());
    EXPECT_FALSE(SwayFocus(std::nullopt, std::nullopt).available());
}

}  // namespace
}  // namespace foveal::platform::linux_desktop
