#include "channel/loop.h"

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "channel/line_reader.h"
#include "channel/reply.h"
#include "channel/request.h"
#include "snapshot/read.h"

namespace glance::channel {
namespace {

// How long the platform's event loop runs after each line has been read.
constexpr double run_loop_slice_seconds = 0.01;

void write_line(std::FILE* output, std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), output);
    std::fflush(output);
}

// The request object, or nothing when the line is refused: too long, not
// exactly one JSON text, or not an object at the top.
std::optional<nlohmann::json> decoded_request(std::string_view line) {
    if (line.size() > line_size_limit) return std::nullopt;
    // The JSON reader takes a NUL byte for the end of its input, which would
    // let it ignore what follows; no JSON text holds a raw NUL.
    if (line.find('\0') != std::string_view::npos) return std::nullopt;
    // Parsed without exceptions: malformed lines are common enough that
    // unwinding would be most of their cost.
    auto value = nlohmann::json::parse(line, nullptr, false);
    if (!value.is_object()) return std::nullopt;
    return value;
}

// The reply line with its line feed, or nothing when the line is refused.
std::optional<std::string> reply_line(std::string_view line, platform::Platform& platform) {
    const auto map = decoded_request(line);
    if (!map) return std::nullopt;
    std::string encoded = encode(snapshot::read(Request(*map), platform));
    encoded.push_back('\n');
    return encoded;
}

}  // namespace

void answer(std::string_view line, platform::Platform& platform, std::FILE* output) {
    // The parent is never told why a line failed: the fallback line is the
    // only trace of any failure.
    std::optional<std::string> reply;
    try {
        reply = reply_line(line, platform);
    } catch (...) {
        // Whatever failed, the fallback line below answers the line.
    }
    write_line(output, reply ? std::string_view(*reply) : fallback_line);
}

void serve_line(const Line& line, platform::Platform& platform, std::FILE* output) {
    platform.request_begins();
    platform.run_loop_slice(run_loop_slice_seconds);
    if (line.oversized)
        write_line(output, fallback_line);
    else
        answer(line.text, platform, output);
    platform.request_ended();
}

int serve(platform::Platform& platform, int input_fd, std::FILE* output) {
    LineReader reader(input_fd);
    while (auto line = reader.next()) serve_line(*line, platform, output);
    return 0;
}

}  // namespace glance::channel
