// The echo child: reads lines on standard input and writes each one back as
// soon as it is complete, with one write and no other work. A parent that
// talks to it over pipes sees the least time any line protocol can take on
// this machine, which is what glance-sim's round trip is measured against.
//
//   echo_child [BUSY_US]
//
// With BUSY_US, the child spins that many microseconds before writing each
// batch back: a stand-in for a probe that does that much work per request,
// which shows what the machine charges for work on the far side of a pipe.
#include <chrono>
#include <cstddef>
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

void spin(std::chrono::nanoseconds busy) {
    const auto until = std::chrono::steady_clock::now() + busy;
    while (std::chrono::steady_clock::now() < until) {
    }
}

}  // namespace

int main(int argc, char** argv) {
    const std::chrono::nanoseconds busy(argc > 1 ? static_cast<long>(std::atof(argv[1]) * 1000) : 0);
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
        if (busy.count() > 0) spin(busy);
        if (!write_all(buffer.data(), whole)) return 1;
        std::memmove(buffer.data(), buffer.data() + whole, held - whole);
        held -= whole;
    }
    if (held > 0 && !write_all(buffer.data(), held)) return 1;
    return 0;
}
