#include "channel/line_reader.h"

#include <cerrno>
#include <cstring>

#include <poll.h>
#include <unistd.h>

#include "common/utf.h"

namespace glance::channel {
namespace {

// Bytes kept of one line before it counts as oversized: the limit, a carriage
// return that may precede the line feed, and one byte to tell "over" apart.
constexpr std::size_t kept_bytes = line_size_limit + 2;

void finish(Line& line, bool ended_by_line_feed) {
    if (line.oversized) {
        line.text.clear();
        return;
    }
    if (ended_by_line_feed && !line.text.empty() && line.text.back() == '\r') line.text.pop_back();
    std::string repaired;
    if (common::repair_utf8(line.text, repaired)) line.text = std::move(repaired);
    // Every repair only grows the text, so the limit is tested on the result.
    if (line.text.size() > line_size_limit) {
        line.oversized = true;
        line.text.clear();
    }
}

}  // namespace

LineReader::LineReader(int fd) : fd_(fd), buffer_(64 * 1024) {}

bool LineReader::fill() {
    if (at_end_) return false;
    begin_ = 0;
    for (;;) {
        const ssize_t got = ::read(fd_, buffer_.data(), buffer_.size());
        if (got > 0) {
            end_ = static_cast<std::size_t>(got);
            return true;
        }
        if (got < 0 && errno == EINTR) continue;
        // A parent may hand over a non-blocking pipe: wait for input as a
        // blocking read would, rather than take "no data yet" for the end.
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd readable{fd_, POLLIN, 0};
            if (::poll(&readable, 1, -1) >= 0 || errno == EINTR) continue;
        }
        end_ = 0;
        at_end_ = true;
        return false;
    }
}

std::optional<Line> LineReader::next() {
    Line line;
    bool any_byte = false;
    for (;;) {
        if (begin_ == end_ && !fill()) break;
        any_byte = true;
        const char* start = buffer_.data() + begin_;
        const std::size_t available = end_ - begin_;
        const auto* feed = static_cast<const char*>(std::memchr(start, '\n', available));
        const std::size_t taken = feed ? static_cast<std::size_t>(feed - start) : available;
        if (!line.oversized) {
            if (line.text.size() + taken > kept_bytes)
                line.oversized = true;
            else
                line.text.append(start, taken);
        }
        begin_ += taken;
        if (feed) {
            ++begin_;
            finish(line, true);
            return line;
        }
    }
    if (!any_byte) return std::nullopt;
    finish(line, false);
    return line;
}

}  // namespace glance::channel
