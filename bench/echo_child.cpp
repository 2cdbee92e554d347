// The echo child: reads lines on standard input and writes each one back as
// soon as it is complete, with one write and no other work. A parent that
// talks to it over pipes sees the least time any line protocol can take on
// this machine, which is what glance-sim's round trip is measured against.
#include <cstddef>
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

}  // namespace

int main() {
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
        if (!write_all(buffer.data(), whole)) return 1;
        std::memmove(buffer.data(), buffer.data() + whole, held - whole);
        held -= whole;
    }
    if (held > 0 && !write_all(buffer.data(), held)) return 1;
    return 0;
}
