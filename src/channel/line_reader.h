// Reads request lines from a file descriptor with bounded memory: a line is
// kept only up to a little more than the request size limit, the rest of an
// overlong line is skipped and the line marked as oversized.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace foveal::channel {

// Largest request, in UTF-8 bytes, without the line terminator.
inline constexpr std::size_t line_size_limit = 65535;

struct Line {
    std::string text;  // terminator removed, well-formed UTF-8
    bool oversized = false;
};

// What the reader watches beside its input while it waits for a line: a
// descriptor (-1 for none, asked anew each time), and what to do when that
// one is readable and the input is not.
struct Watch {
    std::function<int()> descriptor;
    std::function<void()> readable;
};

class LineReader {
public:
    explicit LineReader(int fd, Watch watch = {});
    // The next line, or nothing once no byte is left or input cannot be read.
    std::optional<Line> next();

    int descriptor() const { return fd_; }
    // Whether what `next` would return is already at hand: bytes read ahead
    // of the last line, or the end of input.
    bool holds_input() const { return begin_ < end_ || at_end_; }

private:
    bool fill();
    void wait_for_input();

    int fd_;
    Watch watch_;
    // Cleared when the watched descriptor hung up, until the next line: it
    // would stay readable and wake the reader for nothing.
    bool watching_ = true;
    std::vector<char> buffer_;
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    bool at_end_ = false;
};

}  // namespace foveal::channel
