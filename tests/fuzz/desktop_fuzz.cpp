// Feeds arbitrary bytes to the desktop file reader. Whatever they are, the
// reader either refuses them with one well-formed diagnostic line or gives a
// desktop, and a desktop it gave can be loaded by glance-sim and answers
// requests like any other.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "platform/sim/desktop.h"

namespace {

using glance::fuzz::fail;

// Requests that reach each desktop of a short sequence, the text capture
// included.
constexpr std::string_view requests =
    "{\"contentApps\":[\"com.apple.textedit\"]}\n{}\n{\"identityOnly\":true}\n"
    "{\"contentApps\":[\"com.apple.textedit\"],\"ownPid\":0}\n";

// One scratch file per fuzzing process, for the desktops that glance-sim
// reads from a path.
const std::string& scratch_path() {
    static const std::string path = [] {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/glance-desktop-fuzz-XXXXXX";
        const int fd = ::mkstemp(pattern.data());
        if (fd < 0) fail("cannot make a scratch file");
        ::close(fd);
        std::atexit([] { std::remove(scratch_path().c_str()); });
        return pattern;
    }();
    return path;
}

void check_diagnostic(const glance::sim::DesktopFileError& error) {
    const std::string line = error.what();
    if (error.place().empty() || error.problem().empty()) fail("a refusal without a place or a reason");
    if (line != "glance-sim: fuzz.json: " + error.place() + ": " + error.problem())
        fail("a refusal that is not one diagnostic line naming the file and the place");
    if (line.find('\n') != std::string::npos || line.find('\r') != std::string::npos)
        fail("a diagnostic that spans lines");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view content(reinterpret_cast<const char*>(data), size);
    try {
        (void)glance::sim::read_desktop(content, "fuzz.json");
    } catch (const glance::sim::DesktopFileError& error) {
        check_diagnostic(error);
        return 0;
    }
    // Any other exception escapes and is a crash: the reader promises a clear
    // error or a desktop.

    std::FILE* file = std::fopen(scratch_path().c_str(), "wb");
    if (!file || std::fwrite(content.data(), 1, content.size(), file) != content.size() || std::fclose(file) != 0)
        fail("cannot write the scratch desktop");
    std::ostringstream diagnostics;
    std::optional<glance::sim::ScriptedDesktop> desktop;
    try {
        desktop.emplace(scratch_path(), std::nullopt, diagnostics);
    } catch (const glance::sim::DesktopFileError&) {
        fail("glance-sim refused a desktop file that the reader accepted");
    }
    glance::fuzz::serve_and_check(requests, *desktop);
    if (!diagnostics.str().empty()) fail("an accepted desktop file gave a diagnostic");
    return 0;
}
