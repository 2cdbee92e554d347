// The echo child: reads lines on standard input and writes each one back as
// soon as it is complete, with one write and no other work. A parent that
// talks to it over pipes sees the least time any line protocol can take on
// this machine, which is what foveal-sim's round trip is measured against.
//
//   echo_child [BUSY_US]
//
// With BUSY_US, the child does a fixed amount of arithmetic before writing
// each batch back, as much as takes BUSY_US microseconds on an idle
// processor: a stand-in for a child that does that much work per request
// while touching almost no memory. Being a fixed amount of work, not a fixed
// time, it slows down as foveal-sim would where the processor is shared.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <unistd.h>

namespace {

bool write_all(const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t put = ::write(1, data, size);
        if (put < 0) return false;
        data += put;
        size -= static_cast<std::size_t>(put);
    }
    return true;
}

volatile std::uint64_t sink;

// A chain of dependent multiplications the compiler cannot shorten.
void work(std::uint64_t steps) {
    std::uint64_t x = sink;
    for (std::uint64_t i = 0; i < steps; ++i) x = x * 6364136223846793005u + 1442695040888963407u;
    sink = x;
}

// Steps that take `busy` on this processor when nothing else runs on it: the
// fastest of several timed trials.
std::uint64_t steps_for(std::chrono::nanoseconds busy) {
    constexpr std::uint64_t trial = 200000;
    auto fastest = std::chrono::nanoseconds::max();
    for (int i = 0; i < 30; ++i) {
        const auto start = std::chrono::steady_clock::now();
        work(trial);
        fastest = std::min(
            fastest, std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start));
    }
    return static_cast<std::uint64_t>(static_cast<double>(trial) * static_cast<double>(busy.count()) /
                                      static_cast<double>(std::max<long>(fastest.count(), 1)));
}

}  // namespace

int main(int argc, char** argv) {
    const std::chrono::nanoseconds busy(argc > 1 ? static_cast<long>(std::atof(argv[1]) * 1000) : 0);
    const std::uint64_t steps = busy.count() > 0 ? steps_for(busy) : 0;
    // Large enough for the longest request line, so that a line always goes
    // back in one write.
    std::vector<char> buffer(256 * 1024);
    std::size_t held = 0;
    for (;;) {
        const ssize_t got = ::read(0, buffer.data() + held, buffer.size() - held);
        if (got <= 0) break;
        held += static_cast<std::size_t>(got);
        // Everything up to the last line feed is whole lines: written back at once.
        std::size_t whole = held;
        while (whole > 0 && buffer[whole - 1] != '\n') --whole;
        if (whole == 0 && held == buffer.size()) whole = held;  // a line longer than the buffer
        if (whole == 0) continue;
        if (steps > 0) work(steps);
        if (!write_all(buffer.data(), whole)) return 1;
        std::memmove(buffer.data(), buffer.data() + whole, held - whole);
        held -= whole;
    }
    if (held > 0 && !write_all(buffer.data(), held)) return 1;
    return 0;
}
