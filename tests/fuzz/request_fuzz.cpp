// Feeds arbitrary bytes as the whole of standard input to the request loop on
// the example TextEdit desktop, the one that lets every gate and the text
// capture be reached from a request.
#include <cstdint>
#include <string_view>

#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static glance::sim::ScriptedDesktop desktop(GLANCE_SOURCE_DIR "/examples/textedit.json");
    glance::fuzz::serve_and_check(std::string_view(reinterpret_cast<const char*>(data), size), desktop);
    return 0;
}
