// Feeds arbitrary bytes as the whole of standard input to the request loop on
// the example TextEdit desktop, the one that lets every gate and the text
// capture be reached from a request.
//
// Beyond the channel's promise, each line is held against a general JSON
// reader: a line is refused exactly when, once repaired, it is too long,
// holds a NUL byte or is not one JSON object, and an accepted line gets the
// reply that the request read from the reader's document gets. So the
// one-pass request decoder accepts, rejects and reads what a JSON reader
// would.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "channel/encode.h"
#include "channel/line_reader.h"
#include "common/json_values.h"
#include "common/utf.h"
#include "fuzz_support.h"
#include "request_oracle.h"
#include "snapshot/read.h"

namespace {

using foveal::fuzz::fail;
using Json = nlohmann::json;

const std::string_view unavailable =
    foveal::channel::fallback_line.substr(0, foveal::channel::fallback_line.size() - 1);

foveal::sim::ScriptedDesktop& desktop() {
    static foveal::sim::ScriptedDesktop scripted(FOVEAL_SOURCE_DIR "/examples/textedit.json");
    return scripted;
}

// The lines of the input as the protocol frames them: a carriage return
// before a line feed is dropped, and what follows the last line feed is a
// line too.
std::vector<std::string> framed(std::string_view input) {
    std::vector<std::string> lines;
    while (!input.empty()) {
        const std::size_t end = input.find('\n');
        std::string_view line = input.substr(0, end);
        if (end != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.emplace_back(line);
        if (end == std::string_view::npos) break;
        input.remove_prefix(end + 1);
    }
    return lines;
}

// What a general JSON reader makes of a line: whether it is refused, and the
// object it reads. Where readers may differ, the reading says less: a number
// beyond a double may be refused or not, and of a key given twice either
// value may count.
struct Reading {
    std::optional<bool> refused;
    std::optional<Json> object;
};

// Whether the object's keys of a wait for a change make foveal refuse it:
// one without the other, waitForChange not an object, waitMs not an
// integral number from 1 to 60000.
bool wait_refused(const Json& value) {
    const bool known = value.contains("waitForChange");
    if (known != value.contains("waitMs")) return true;
    if (!known) return false;
    if (!value["waitForChange"].is_object()) return true;
    const auto wait_ms = foveal::common::exact_integer<int>(value["waitMs"]);
    return !wait_ms || *wait_ms < 1 || *wait_ms > 60000;
}

bool is_wait_key(const std::string& key) { return key == "waitForChange" || key == "waitMs"; }

Reading read_as_json(std::string line) {
    std::string repaired;
    if (foveal::common::repair_utf8(line, repaired)) line = std::move(repaired);
    if (line.size() > foveal::channel::line_size_limit || line.find('\0') != std::string::npos) return {true, {}};
    bool repeated_key = false;
    bool repeated_wait_key = false;
    std::set<std::string> keys;
    const Json::parser_callback_t note_keys = [&](int depth, Json::parse_event_t event, Json& parsed) {
        if (event == Json::parse_event_t::key && depth == 1 && !keys.insert(parsed.get<std::string>()).second) {
            repeated_key = true;
            repeated_wait_key = repeated_wait_key || is_wait_key(parsed.get<std::string>());
        }
        return true;
    };
    try {
        const Json value = Json::parse(line, note_keys);
        if (!value.is_object()) return {true, {}};
        // Which of a repeated wait key's values counts is the reader's
        // business, and decides whether the line is refused.
        if (repeated_wait_key) return {};
        if (wait_refused(value)) return {true, {}};
        if (repeated_key) return {false, {}};
        return {false, value};
    } catch (const Json::parse_error&) {
        return {true, {}};
    } catch (const Json::exception&) {
        return {};
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::vector<std::string> replies = foveal::fuzz::serve_and_check(input, desktop());
    const std::vector<std::string> lines = framed(input);
    if (lines.size() != replies.size()) fail("the input's lines and the replies do not pair up");
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const Reading reading = read_as_json(lines[i]);
        // The example desktop never makes the fallback line for a request
        // that was read.
        if (reading.refused && *reading.refused != (replies[i] == unavailable))
            fail(*reading.refused ? "a line that is no JSON object was answered" : "a JSON object line was refused");
        if (reading.object && foveal::channel::encode(foveal::snapshot::read(
                                  foveal::testing::request_from_document(*reading.object), desktop())) != replies[i])
            fail("a request is read differently from what a JSON reader makes of it");
    }
    return 0;
}
