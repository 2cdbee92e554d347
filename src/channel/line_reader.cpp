#include "channel/line_reader.h"

#include <cstring>
#include <utility>

#include "common/utf.h"

namespace foveal::channel {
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

LineReader::LineReader(int fd, Watch watch) : fd_(fd), watch_(std::move(watch)), buffer_(std::size_t{64} * 1024) {}

std::optional<Line> LineReader::next() {
    watching_ = true;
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
            if (line.text.size() + taken > kept_bytes) line.oversized = true;
            else line.text.append(start, taken);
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

}  // namespace foveal::channel
