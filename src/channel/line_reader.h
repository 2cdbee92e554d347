// Reads request lines from a file descriptor with bounded memory: a line is
// kept only up to a little more than the request size limit, the rest of an
// overlong line is skipped and the line marked as oversized.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace glance::channel {

// Largest request, in UTF-8 bytes, without the line terminator.
inline constexpr std::size_t line_size_limit = 65535;

struct Line {
    std::string text;  // terminator removed, well-formed UTF-8
    bool oversized = false;
};

class LineReader {
public:
    explicit LineReader(int fd);
    // The next line, or nothing once no byte is left or input cannot be read.
    std::optional<Line> next();

private:
    bool fill();

    int fd_;
    std::vector<char> buffer_;
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    bool at_end_ = false;
};

}  // namespace glance::channel
