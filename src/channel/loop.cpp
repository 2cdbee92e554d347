#include "channel/loop.h"

#include <optional>
#include <string>

#include "channel/change_wait.h"
#include "channel/decode.h"
#include "channel/encode.h"
#include "channel/line_reader.h"
#include "channel/streams.h"

namespace foveal::channel {
namespace {

// How long the platform's event loop runs after each line has been read.
constexpr double run_loop_slice_seconds = 0.01;

void write_line(std::FILE* output, std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), output);
    std::fflush(output);
}

// The request, or nothing when the line is refused: too long, not exactly
// one JSON text, or not an object at the top.
std::optional<Request> decoded_request(std::string_view line) {
    if (line.size() > line_size_limit) return std::nullopt;
    // No JSON text holds a raw NUL byte.
    if (line.find('\0') != std::string_view::npos) return std::nullopt;
    return decode(line);
}

// The reply line with its line feed, or nothing when the line is refused.
std::optional<std::string> reply_line(std::string_view line, const Answerer& answerer, platform::Platform& platform,
                                      const NextLine& next) {
    const auto request = decoded_request(line);
    if (!request) return std::nullopt;
    const auto snapshot = [&] { return answerer(*request, platform); };
    std::string encoded =
        encode(request->wait() ? answer_when_changed(*request->wait(), snapshot, platform, next) : snapshot());
    encoded.push_back('\n');
    return encoded;
}

}  // namespace

void answer(std::string_view line, const Answerer& answerer, platform::Platform& platform, std::FILE* output,
            const NextLine& next) {
    // The parent is never told why a line failed: the fallback line is the
    // only trace of any failure.
    std::optional<std::string> reply;
    try {
        reply = reply_line(line, answerer, platform, next);
    } catch (...) {
        // Whatever failed, the fallback line below answers the line.
    }
    write_line(output, reply ? std::string_view(*reply) : fallback_line);
}

NextLine next_line_of(const LineReader& reader) {
    return {reader.descriptor(), [&reader] { return reader.holds_input(); }};
}

void serve_line(const Line& line, const Answerer& answerer, platform::Platform& platform, std::FILE* output,
                const NextLine& next) {
    platform.request_begins();
    platform.run_loop_slice(run_loop_slice_seconds);
    if (line.oversized) write_line(output, fallback_line);
    else answer(line.text, answerer, platform, output, next);
    platform.request_ended();
}

int serve(const Answerer& answerer, platform::Platform& platform, int input_fd, std::FILE* output) {
    use_binary_mode(input_fd);
    use_binary_mode(output);
    // Events that arrive between requests are taken in as they come.
    LineReader reader(input_fd, Watch{[&platform] { return platform.events_descriptor(); },
                                      [&platform] { platform.run_loop_slice(0); }});
    while (auto line = reader.next()) {
        serve_line(*line, answerer, platform, output, next_line_of(reader));
        if (output_lost(output)) break;
    }
    return 0;
}

}  // namespace foveal::channel
