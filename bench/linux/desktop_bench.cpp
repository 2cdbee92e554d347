// What a request costs a parent on a real X11 desktop: foveal runs as a child
// process behind pipes, exactly as a parent keeps it, and every sample is one
// request line written to it until its reply line is read back. Beside it,
// the way Linux users ask today: two xprop processes per query (the root
// window's _NET_ACTIVE_WINDOW, then that window's properties).
//
// usage: foveal_desktop_bench FOVEAL [options]
//   --app TEXT            what is in front, for the report
//   --content ID          the contentApps entry of the capture request
//                         (default org.gnome.texteditor)
//   --cases LIST          comma-separated, of details,capture,identity,xprop
//                         (default all four)
//   --samples N           timed requests per foveal case (default 2000)
//   --xprop-samples N     timed xprop queries (default 300)
//
// scripts/bench-linux starts the desktop and the applications and runs this.
// Every case first checks that its reply is the one it means to time (a
// refused capture would be fast and mean nothing), asking again for a few
// seconds while it is not; one that never is is shown with the reply it got,
// untimed, and the run ends unsuccessfully. Replies that change during the
// timed run are counted.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "fd.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// A foveal that takes longer than this for one reply is stuck, not slow.
constexpr int reply_timeout_ms = 5000;

[[noreturn]] void fail(const std::string& what) { throw std::runtime_error(what); }

using foveal::bench::Fd;

struct Pipe {
    Fd read;
    Fd write;
};

Pipe make_pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) fail(std::string("pipe: ") + std::strerror(errno));
    return {Fd(fds[0]), Fd(fds[1])};
}

class SpawnActions {
public:
    SpawnActions() { posix_spawn_file_actions_init(&actions_); }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;

    void dup_to(int fd, int target) { posix_spawn_file_actions_adddup2(&actions_, fd, target); }
    void open_null(int target) { posix_spawn_file_actions_addopen(&actions_, target, "/dev/null", O_RDWR, 0); }
    const posix_spawn_file_actions_t* get() const { return &actions_; }

private:
    posix_spawn_file_actions_t actions_;
};

pid_t spawn(const std::vector<std::string>& argv, const SpawnActions& actions) {
    std::vector<char*> args;
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    const int error = ::posix_spawnp(&pid, args[0], actions.get(), nullptr, args.data(), environ);
    if (error != 0) fail("cannot start " + argv[0] + ": " + std::strerror(error));
    return pid;
}

int wait_for(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return status;
}

// Reads one line at a time from a descriptor, keeping what follows it.
class LineReader {
public:
    explicit LineReader(int fd) : fd_(fd) {}

    // The next line without its line feed, or nothing at end of input.
    std::optional<std::string> next(int timeout_ms) {
        for (;;) {
            const auto end = buffer_.find('\n', scanned_);
            if (end != std::string::npos) {
                std::string line = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                scanned_ = 0;
                return line;
            }
            scanned_ = buffer_.size();
            pollfd ready{fd_, POLLIN, 0};
            const int polled = ::poll(&ready, 1, timeout_ms);
            if (polled < 0 && errno == EINTR) continue;
            if (polled == 0) fail("no reply within " + std::to_string(timeout_ms) + " ms");
            char chunk[65536];
            const ssize_t got = ::read(fd_, chunk, sizeof chunk);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return std::nullopt;
            buffer_.append(chunk, static_cast<size_t>(got));
        }
    }

    // Everything up to end of input.
    std::string rest() {
        for (;;) {
            char chunk[65536];
            const ssize_t got = ::read(fd_, chunk, sizeof chunk);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return std::exchange(buffer_, {});
            buffer_.append(chunk, static_cast<size_t>(got));
        }
    }

private:
    int fd_;
    std::string buffer_;
    size_t scanned_ = 0;
};

// foveal as a parent keeps it: a child answering one line per line.
class Foveal {
public:
    explicit Foveal(const std::string& path) {
        Pipe input = make_pipe();
        Pipe output = make_pipe();
        SpawnActions actions;
        actions.dup_to(input.read.get(), 0);
        actions.dup_to(output.write.get(), 1);
        pid_ = spawn({path}, actions);
        to_foveal_ = std::move(input.write);
        from_foveal_ = std::move(output.read);
        reader_.emplace(from_foveal_.get());
    }
    Foveal(const Foveal&) = delete;
    Foveal& operator=(const Foveal&) = delete;
    // Its input ending is how foveal is told to finish; one that is stuck
    // (the reason a run may be failing) is not waited for long.
    ~Foveal() {
        to_foveal_.reset();
        if (pid_ <= 0) return;
        for (int i = 0; i < 100; ++i) {
            if (::waitpid(pid_, nullptr, WNOHANG) != 0) return;
            ::usleep(20000);
        }
        ::kill(pid_, SIGKILL);
        wait_for(pid_);
    }

    std::string ask(const std::string& request) {
        const std::string line = request + "\n";
        size_t written = 0;
        while (written < line.size()) {
            const ssize_t n = ::write(to_foveal_.get(), line.data() + written, line.size() - written);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) fail(std::string("writing to foveal: ") + std::strerror(errno));
            written += static_cast<size_t>(n);
        }
        auto reply = reader_->next(reply_timeout_ms);
        if (!reply) fail("foveal ended without a reply");
        return *reply;
    }

private:
    pid_t pid_ = -1;
    Fd to_foveal_;
    Fd from_foveal_;
    std::optional<LineReader> reader_;
};

// One command's whole standard output; its standard error is dropped.
std::string output_of(const std::vector<std::string>& argv) {
    Pipe output = make_pipe();
    SpawnActions actions;
    actions.open_null(0);
    actions.dup_to(output.write.get(), 1);
    actions.open_null(2);
    const pid_t pid = spawn(argv, actions);
    output.write.reset();
    std::string text = LineReader(output.read.get()).rest();
    const int status = wait_for(pid);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) fail(argv[0] + " failed");
    return text;
}

// The active window as xprop prints it ("_NET_ACTIVE_WINDOW(WINDOW): window id # 0x800004").
std::string active_window_of(const std::string& root) {
    const auto mark = root.find("window id # ");
    if (mark == std::string::npos) fail("xprop: no active window in: " + root);
    const auto start = mark + std::strlen("window id # ");
    const auto end = root.find_first_of(", \n", start);
    std::string id = root.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (id == "0x0") fail("xprop: no active window");
    return id;
}

// One query the way users make it today: what is active, then its properties.
std::string xprop_query() {
    const std::string window = active_window_of(output_of({"xprop", "-root", "_NET_ACTIVE_WINDOW"}));
    return output_of({"xprop", "-id", window});
}

double percentile(std::vector<double> sorted, double p) {
    std::sort(sorted.begin(), sorted.end());
    const auto rank = static_cast<size_t>(std::ceil(p * static_cast<double>(sorted.size())));
    return sorted[std::clamp<size_t>(rank, 1, sorted.size()) - 1];
}

struct Case {
    std::string name;
    std::string request;
    // Why the reply is not the one this case means to time, or "".
    std::string (*unfit)(const nlohmann::json& reply);
};

std::string unfit_details(const nlohmann::json& reply) {
    if (!reply.contains("windowId") || reply.contains("reason") || reply.contains("content"))
        return "expected identity and window details";
    return "";
}

std::string unfit_capture(const nlohmann::json& reply) {
    const auto content = reply.find("content");
    if (content == reply.end() || !content->is_object() || content->value("status", "") != "captured")
        return "expected captured content";
    return "";
}

std::string unfit_identity(const nlohmann::json& reply) {
    if (!reply.contains("appId") || reply.contains("windowId") || reply.contains("reason"))
        return "expected the identity alone";
    return "";
}

// One measured case: how to ask, what the first answer was, the samples.
struct Series {
    Series(std::string name_, std::string key_, std::function<std::string()> query_, size_t wanted_, std::string first_)
        : name(std::move(name_)), key(std::move(key_)), query(std::move(query_)), wanted(wanted_),
          first(std::move(first_)) {
        ms.reserve(wanted);
    }

    std::string name;
    std::string key;
    std::function<std::string()> query;
    size_t wanted;
    std::string first;
    std::vector<double> ms;
    size_t changed = 0;  // samples whose answer differed from the first one

    void sample() {
        const auto start = Clock::now();
        const std::string answer = query();
        const auto stop = Clock::now();
        ms.push_back(std::chrono::duration<double, std::milli>(stop - start).count());
        if (answer != first) ++changed;
    }
    double median() const { return percentile(ms, 0.5); }
    double p99() const { return percentile(ms, 0.99); }
};

void print(const Series& series) {
    std::printf("  %-52s %6zu  %9.3f  %9.3f", series.name.c_str(), series.ms.size(), series.median(), series.p99());
    if (series.changed) std::printf("  (%zu answers changed during the run)", series.changed);
    std::printf("\n");
}

struct Options {
    std::string foveal;
    std::string app = "the application in front";
    std::string content = "org.gnome.texteditor";
    std::set<std::string> cases = {"details", "capture", "identity", "xprop"};
    size_t samples = 2000;
    size_t xprop_samples = 300;
};

size_t count_of(const char* text) {
    char* end = nullptr;
    const unsigned long long n = std::strtoull(text, &end, 10);
    if (!*text || *end || n == 0) fail(std::string("not a positive count: ") + text);
    return static_cast<size_t>(n);
}

Options parse(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool has_value = i + 1 < argc;
        if (arg == "--app" && has_value) {
            options.app = argv[++i];
        } else if (arg == "--content" && has_value) {
            options.content = argv[++i];
        } else if (arg == "--cases" && has_value) {
            options.cases.clear();
            std::stringstream list(argv[++i]);
            for (std::string name; std::getline(list, name, ',');) {
                if (name != "details" && name != "capture" && name != "identity" && name != "xprop")
                    fail("unknown case: " + name);
                options.cases.insert(name);
            }
        } else if (arg == "--samples" && has_value) {
            options.samples = count_of(argv[++i]);
        } else if (arg == "--xprop-samples" && has_value) {
            options.xprop_samples = count_of(argv[++i]);
        } else if (options.foveal.empty() && !arg.starts_with("--")) {
            options.foveal = arg;
        } else {
            fail("usage: foveal_desktop_bench FOVEAL [--app TEXT] [--content ID] [--cases LIST] [--samples N] "
                 "[--xprop-samples N]");
        }
    }
    if (options.foveal.empty()) fail("usage: foveal_desktop_bench FOVEAL [options]");
    return options;
}

int run(const Options& options) {
    // A foveal that ends early must show up as a failed read, not end the bench.
    ::signal(SIGPIPE, SIG_IGN);
    struct FovealCase {
        std::string key;
        std::string name;
        std::string request;
        std::string (*unfit)(const nlohmann::json& reply);  // why the reply is not the one to time, or ""
    };
    const std::string capture = nlohmann::json({{"contentApps", {options.content}}}).dump();
    const std::vector<FovealCase> foveal_cases = {
        {"details", "identity + window details  {}", "{}", unfit_details},
        {"capture", "capture  " + capture, capture, unfit_capture},
        {"identity", "identityOnly  {\"identityOnly\":true}", R"({"identityOnly":true})", unfit_identity},
    };

    std::printf("in front: %s\n", options.app.c_str());
    std::printf("  %-52s %6s  %9s  %9s\n", "case", "n", "median ms", "p99 ms");
    std::fflush(stdout);
    Foveal foveal(options.foveal);
    std::vector<Series> series;
    bool unmeasured = false;
    for (const auto& c : foveal_cases) {
        if (!options.cases.contains(c.key)) continue;
        // A parent keeps foveal running, and what it learns from the desktop's
        // events (where the focus is) it learns in its first requests: the
        // reply to time is the one it settles on, within a bounded wait.
        std::string first;
        std::string why;
        for (int attempt = 0; attempt < 100; ++attempt) {
            if (attempt) ::usleep(50000);
            first = foveal.ask(c.request);
            const auto reply = nlohmann::json::parse(first, nullptr, false);
            why = reply.is_object() ? c.unfit(reply) : "expected a JSON object";
            if (why.empty()) break;
        }
        if (!why.empty()) {
            std::printf("  %-52s not measured: %s, got %s\n", c.name.c_str(), why.c_str(), first.c_str());
            unmeasured = true;
            continue;
        }
        const std::string request = c.request;
        series.emplace_back(
            c.name, c.key, [&foveal, request] { return foveal.ask(request); }, options.samples, first);
    }
    if (options.cases.contains("xprop"))
        series.emplace_back("xprop -root _NET_ACTIVE_WINDOW; xprop -id WINDOW", "xprop", xprop_query,
                            options.xprop_samples, xprop_query());

    // Warm: the first requests also open the buses and fill caches.
    for (auto& s : series)
        for (size_t i = 0; i < std::min<size_t>(s.wanted / 10 + 1, 100); ++i) s.query();
    // The cases take turns, each spread evenly over the run, so that a change
    // in the machine's load touches them all alike and the ratios hold.
    size_t rounds = 0;
    for (const auto& s : series) rounds = std::max(rounds, s.wanted);
    for (size_t round = 0; round < rounds; ++round) {
        for (auto& s : series) {
            if ((round + 1) * s.wanted / rounds > round * s.wanted / rounds) s.sample();
        }
    }

    const Series* identity = nullptr;
    const Series* xprop = nullptr;
    for (const auto& s : series) {
        print(s);
        if (s.key == "identity") identity = &s;
        if (s.key == "xprop") xprop = &s;
    }
    if (identity && xprop)
        std::printf("  identityOnly is %.1fx faster than the xprop approach (median)\n",
                    xprop->median() / identity->median());
    return unmeasured ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return run(parse(argc, argv));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "foveal_desktop_bench: %s\n", error.what());
        return 1;
    }
}
