// Feeds arbitrary bytes to the request loop as one line against the example
// TextEdit desktop. Whatever the bytes, exactly one well-formed JSON object
// line must come out, and nothing may stay alive.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include <nlohmann/json.hpp>

#include "channel/line_reader.h"
#include "channel/loop.h"
#include "platform/sim/scripted_desktop.h"
#include "platform/utf.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static glance::sim::ScriptedDesktop desktop(GLANCE_SOURCE_DIR "/examples/textedit.json");
    std::string line(reinterpret_cast<const char*>(data), size);
    // The loop hands `answer` well-formed lines without line feeds.
    std::string repaired;
    if (glance::platform::repair_utf8(line, repaired)) line = repaired;
    if (line.find('\n') != std::string::npos) return 0;

    char* buffer = nullptr;
    std::size_t length = 0;
    std::FILE* output = open_memstream(&buffer, &length);
    glance::channel::answer(line, desktop, output);
    std::fclose(output);
    const std::string_view written(buffer, length);
    if (written.empty() || written.back() != '\n' || written.find('\n') != length - 1) std::abort();
    const auto reply = nlohmann::json::parse(written.substr(0, length - 1), nullptr, false);
    if (!reply.is_object() || desktop.live_objects() != 0) std::abort();
    std::free(buffer);
    return 0;
}
