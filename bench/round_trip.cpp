// What a parent application sees of foveal-sim: whole-process round trips
// over pipes, measured side by side with the echo child (a process that only
// writes each line back), resident memory over a long run, the peak while
// answering the longest request lines, and the time from start to the first
// reply.
//
//   round_trip [--rounds N] [--requests N] [--long-lines N] [--starts N]
//              [--pin CPU] [--busy-echo US] [--sim PATH] [--echo PATH]
//              [--desktop FILE]
//
// --pin runs the harness and every child on that one processor, so that a
// round trip is the sum of both sides' work with no cross-processor wake-up.
// --busy-echo adds a third child to the side-by-side run: the echo child
// doing US microseconds' worth of arithmetic per line, which shows what this
// machine charges for a child that does that much work per request.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "fd.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

[[noreturn]] void fail(const std::string& what) { throw Failure(what); }

using foveal::bench::Fd;

struct Resident {
    long rss_kib = -1;   // VmRSS
    long peak_kib = -1;  // VmHWM
};

// A child process with its standard input and output on pipes. Closing its
// input and reaping it are the destructor's job, so that a failing run never
// leaves a child behind.
class Child {
public:
    explicit Child(const std::vector<std::string>& argv) {
        int in[2];
        int out[2];
        // Close-on-exec, so that no other child inherits these ends and keeps
        // a pipe open that should have ended.
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) fail("pipe failed");
        Fd child_in(in[0]);
        Fd child_out(out[1]);
        to_child_ = Fd(in[1]);
        from_child_ = Fd(out[0]);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, child_in.get(), 0);
        posix_spawn_file_actions_adddup2(&actions, child_out.get(), 1);
        std::vector<char*> args;
        for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        const int spawned = ::posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) fail("cannot start " + argv[0] + ": " + std::strerror(spawned));
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() {
        if (pid_ > 0) finish();
    }

    void send(std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t put = ::write(to_child_.get(), bytes.data(), bytes.size());
            if (put < 0) {
                if (errno == EINTR) continue;
                fail(std::string("write to child failed: ") + std::strerror(errno));
            }
            bytes.remove_prefix(static_cast<std::size_t>(put));
        }
    }

    // The next line from the child, without its line feed; valid until the
    // next call.
    std::string_view read_line() {
        std::size_t searched = begin_;
        for (;;) {
            const auto feed = buffer_.find('\n', searched);
            if (feed != std::string::npos) {
                const std::string_view line = std::string_view(buffer_).substr(begin_, feed - begin_);
                begin_ = feed + 1;
                return line;
            }
            // Only the unread part is kept before more is read.
            buffer_.erase(0, begin_);
            begin_ = 0;
            searched = buffer_.size();
            char chunk[64 * 1024];
            const ssize_t got = ::read(from_child_.get(), chunk, sizeof chunk);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) fail("the child ended its output early");
            buffer_.append(chunk, static_cast<std::size_t>(got));
        }
    }

    void skip_lines(std::size_t lines) {
        for (; lines > 0; --lines) read_line();
    }

    Resident resident() const {
        std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
        Resident found;
        std::string key;
        while (status >> key) {
            if (key == "VmRSS:") status >> found.rss_kib;
            else if (key == "VmHWM:") status >> found.peak_kib;
            status.ignore(1 << 20, '\n');
        }
        return found;
    }

    // Time the child has spent on a processor so far, kernel time included.
    double cpu_ns() const {
        std::ifstream schedstat("/proc/" + std::to_string(pid_) + "/schedstat");
        double ns = -1;
        schedstat >> ns;
        return ns;
    }

    // Ends the child's input and waits for it; its exit status.
    int finish() {
        to_child_.reset();
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

private:
    pid_t pid_ = -1;
    Fd to_child_;
    Fd from_child_;
    std::string buffer_;
    std::size_t begin_ = 0;
};

struct Options {
    std::size_t rounds = 100000;
    std::size_t requests = 1000000;
    std::size_t long_lines = 1000;
    std::size_t starts = 300;
    int pin = -1;
    double busy_echo_us = 0;
    std::string sim = FOVEAL_SIM_PATH;
    std::string echo = ECHO_CHILD_PATH;
    std::string desktop = FOVEAL_SOURCE_DIR "/examples/textedit.json";
    std::string requests_file = FOVEAL_SOURCE_DIR "/examples/requests.jsonl";
};

Options parse(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view name = argv[i];
        if (i + 1 == argc) fail("missing value after " + std::string(name));
        const std::string value = argv[++i];
        auto count = [&] { return static_cast<std::size_t>(std::stoull(value)); };
        if (name == "--rounds") options.rounds = count();
        else if (name == "--requests") options.requests = count();
        else if (name == "--long-lines") options.long_lines = count();
        else if (name == "--starts") options.starts = count();
        else if (name == "--pin") options.pin = std::stoi(value);
        else if (name == "--busy-echo") options.busy_echo_us = std::stod(value);
        else if (name == "--sim") options.sim = value;
        else if (name == "--echo") options.echo = value;
        else if (name == "--desktop") options.desktop = value;
        else fail("unknown option " + std::string(name));
    }
    if (options.rounds == 0 || options.starts == 0) fail("--rounds and --starts must be positive");
    if (options.requests < 1000) fail("--requests must be at least 1000");
    return options;
}

// The capture request of the bundled examples: the one that lists TextEdit
// in contentApps.
std::string capture_request(const std::string& path) {
    std::ifstream file(path);
    std::string line;
    while (std::getline(file, line))
        if (line.find("\"contentApps\"") != std::string::npos) return line;
    fail("no contentApps request in " + path);
}

// The capture request padded, in an excludedApps entry that matches nothing,
// to exactly the largest line foveal accepts.
std::string longest_request() {
    const std::string head = R"({"contentApps":["com.apple.textedit"],"excludedApps":[")";
    const std::string tail = R"("]})";
    return head + std::string(65535 - head.size() - tail.size(), 'x') + tail;
}

struct Summary {
    double median_us = 0;
    double p99_us = 0;
    double mean_us = 0;
};

Summary summarise(std::vector<double> ns) {
    std::sort(ns.begin(), ns.end());
    Summary s;
    s.median_us = ns[ns.size() / 2] / 1000;
    const auto p99 = static_cast<std::size_t>(std::ceil(0.99 * static_cast<double>(ns.size()))) - 1;
    s.p99_us = ns[std::min(p99, ns.size() - 1)] / 1000;
    double total = 0;
    for (const double v : ns) total += v;
    s.mean_us = total / static_cast<double>(ns.size()) / 1000;
    return s;
}

void print_row(const char* name, const Summary& s) {
    std::printf("  %-22s %10.2f %10.2f %10.2f\n", name, s.median_us, s.p99_us, s.mean_us);
}

void print_header(const char* title) {
    std::printf("\n%s\n  %-22s %10s %10s %10s\n", title, "", "median us", "p99 us", "mean us");
}

double elapsed_ns(Clock::time_point since) {
    return static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - since).count());
}

// One request, one reply; the reply must be `expected` when it is given.
double round_trip(Child& child, const std::string& line, std::string_view expected) {
    const auto start = Clock::now();
    child.send(line);
    const std::string_view reply = child.read_line();
    const double ns = elapsed_ns(start);
    if (!expected.empty() && reply != expected) fail("unexpected reply: " + std::string(reply));
    return ns;
}

// Alternates the children request by request, rotating which goes first
// every round, so that all see the same machine at the same moments.
void side_by_side(const char* title, Child& sim, Child& echo, Child* busy, double busy_us, const std::string& line,
                  const std::string& sim_reply, std::size_t rounds) {
    const std::string echoed = line.substr(0, line.size() - 1);
    struct Side {
        Child* child;
        std::string_view expected;
        std::vector<double> ns;
        double cpu_start = 0;
    };
    std::vector<Side> sides = {{&echo, echoed, {}}, {&sim, sim_reply, {}}};
    if (busy) sides.push_back({busy, echoed, {}});
    for (std::size_t i = 0; i < std::min<std::size_t>(rounds / 10 + 100, 10000); ++i)
        for (auto& side : sides) round_trip(*side.child, line, side.expected);
    for (auto& side : sides) {
        side.ns.reserve(rounds);
        side.cpu_start = side.child->cpu_ns();
    }
    for (std::size_t i = 0; i < rounds; ++i)
        for (std::size_t k = 0; k < sides.size(); ++k) {
            Side& side = sides[(i + k) % sides.size()];
            side.ns.push_back(round_trip(*side.child, line, side.expected));
        }
    std::vector<double> cpu_us;
    std::vector<Summary> summaries;
    for (auto& side : sides) {
        cpu_us.push_back((side.child->cpu_ns() - side.cpu_start) / static_cast<double>(rounds) / 1000);
        summaries.push_back(summarise(std::move(side.ns)));
    }
    const Summary& e = summaries[0];
    const Summary& s = summaries[1];
    print_header(title);
    print_row("echo child", e);
    print_row("foveal-sim", s);
    std::printf("  %-22s %10.2f %10.2f %10.2f\n", "ratio foveal-sim/echo", s.median_us / e.median_us,
                s.p99_us / e.p99_us, s.mean_us / e.mean_us);
    char name[64];
    if (busy) {
        std::snprintf(name, sizeof name, "echo, %.1f us busy", busy_us);
        print_row(name, summaries[2]);
    }
    std::printf("  processor time per request in the child (/proc/PID/schedstat): echo child %.2f us, "
                "foveal-sim %.2f us",
                cpu_us[0], cpu_us[1]);
    if (busy) std::printf(", busy echo %.2f us", cpu_us[2]);
    std::printf("\n");
}

// Writes `count` copies of `line` from a second thread while this one reads
// the replies, so that the pipe never stalls either side.
void stream(Child& child, const std::string& line, std::size_t count) {
    std::string block;
    for (int i = 0; i < 512; ++i) block += line;
    std::thread writer([&] {
        std::size_t left = count;
        while (left >= 512) {
            child.send(block);
            left -= 512;
        }
        for (; left > 0; --left) child.send(line);
    });
    try {
        child.skip_lines(count);
    } catch (...) {
        writer.join();
        throw;
    }
    writer.join();
}

void memory(const Options& options, const std::string& line, const std::string& expected) {
    Child sim({options.sim, options.desktop});
    const auto started = Clock::now();
    round_trip(sim, line, expected);
    stream(sim, line, 999);
    const Resident after_thousand = sim.resident();
    stream(sim, line, options.requests - 1000);
    round_trip(sim, line, expected);
    const double seconds = elapsed_ns(started) / 1e9;
    const Resident after_all = sim.resident();
    std::printf("\nresident size of one foveal-sim, capture request, replies streamed\n");
    std::printf("  after %8zu requests: VmRSS %6ld KiB, VmHWM %6ld KiB\n", std::size_t{1000}, after_thousand.rss_kib,
                after_thousand.peak_kib);
    std::printf("  after %8zu requests: VmRSS %6ld KiB, VmHWM %6ld KiB (growth %+ld KiB)\n", options.requests + 1,
                after_all.rss_kib, after_all.peak_kib, after_all.rss_kib - after_thousand.rss_kib);
    std::printf("  throughput: %.0f requests/s (%.2f us each, pipelined)\n",
                static_cast<double>(options.requests + 1) / seconds,
                seconds * 1e6 / static_cast<double>(options.requests + 1));
    if (sim.finish() != 0) fail("foveal-sim did not exit with 0");
}

void long_lines(const Options& options, const std::string& expected) {
    const std::string line = longest_request() + "\n";
    Child sim({options.sim, options.desktop});
    Child echo({options.echo});
    round_trip(sim,
               R"({"identityOnly":true})"
               "\n",
               "");
    const Resident small = sim.resident();
    std::vector<double> sim_ns;
    std::vector<double> echo_ns;
    for (std::size_t i = 0; i < options.long_lines; ++i) {
        sim_ns.push_back(round_trip(sim, line, expected));
        echo_ns.push_back(round_trip(echo, line, ""));
    }
    const Resident large = sim.resident();
    char title[160];
    std::snprintf(title, sizeof title, "round trip, %zu-byte request lines (capture request padded), %zu rounds",
                  line.size() - 1, options.long_lines);
    print_header(title);
    print_row("echo child", summarise(std::move(echo_ns)));
    print_row("foveal-sim", summarise(std::move(sim_ns)));
    std::printf("  (the echo child writes all 65535 bytes back; foveal-sim writes one short reply)\n");
    std::printf("  foveal-sim VmHWM: %ld KiB after one small request, %ld KiB after %zu long lines (%+ld KiB)\n",
                small.peak_kib, large.peak_kib, options.long_lines, large.peak_kib - small.peak_kib);
}

void first_reply(const Options& options, const std::string& line, const std::string& expected) {
    const std::string echoed = line.substr(0, line.size() - 1);
    std::vector<double> sim_ns;
    std::vector<double> echo_ns;
    auto once = [&](const std::vector<std::string>& argv, std::string_view want, std::vector<double>& into) {
        const auto start = Clock::now();
        Child child(argv);
        child.send(line);
        const std::string_view reply = child.read_line();
        into.push_back(elapsed_ns(start));
        if (reply != want) fail("unexpected first reply: " + std::string(reply));
        if (child.finish() != 0) fail(argv[0] + " did not exit with 0");
    };
    for (std::size_t i = 0; i < options.starts; ++i) {
        once({options.sim, options.desktop}, expected, sim_ns);
        once({options.echo}, echoed, echo_ns);
    }
    char title[120];
    std::snprintf(title, sizeof title, "start to first reply (spawn, capture request, reply read), %zu starts",
                  options.starts);
    print_header(title);
    print_row("echo child", summarise(std::move(echo_ns)));
    print_row("foveal-sim", summarise(std::move(sim_ns)));
}

int run(const Options& options) {
    if (options.pin >= 0) {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(options.pin, &one);
        // Children inherit the mask.
        if (::sched_setaffinity(0, sizeof one, &one) != 0)
            fail("cannot pin to processor " + std::to_string(options.pin));
        std::printf("pinned to processor %d, children included\n", options.pin);
    }
    const std::string line = capture_request(options.requests_file) + "\n";
    std::string expected;
    {
        Child sim({options.sim, options.desktop});
        sim.send(line);
        expected = std::string(sim.read_line());
        if (expected.find("\"status\":\"captured\"") == std::string::npos)
            fail("the capture request was not captured: " + expected);
    }
    std::printf("request: %s", line.c_str());
    std::printf("reply:   %s\n", expected.c_str());
    {
        Child sim({options.sim, options.desktop});
        Child echo({options.echo});
        std::optional<Child> busy;
        if (options.busy_echo_us > 0)
            busy.emplace(std::vector<std::string>{options.echo, std::to_string(options.busy_echo_us)});
        char title[120];
        std::snprintf(title, sizeof title, "round trip, full TextEdit capture request, %zu rounds each, interleaved",
                      options.rounds);
        side_by_side(title, sim, echo, busy ? &*busy : nullptr, options.busy_echo_us, line, expected, options.rounds);
    }
    memory(options, line, expected);
    long_lines(options, expected);
    first_reply(options, line, expected);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // A child that dies must show as a failed run, not kill the harness.
    std::signal(SIGPIPE, SIG_IGN);
    try {
        return run(parse(argc, argv));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "round_trip: %s\n", error.what());
        return 1;
    }
}
