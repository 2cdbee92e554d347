// Feeds arbitrary bytes to the desktop file reader. Whatever they are, the
// reader either refuses them with one well-formed diagnostic line or gives a
// desktop, and a desktop it gave can be loaded by foveal-sim and answers
// requests like any other.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "platform/sim/desktop.h"

namespace {

using foveal::fuzz::fail;

// Requests that reach each desktop of a short sequence, the text capture
// included.
constexpr std::string_view requests = "{\"contentApps\":[\"com.apple.textedit\"]}\n{}\n{\"identityOnly\":true}\n"
                                      "{\"contentApps\":[\"com.apple.textedit\"],\"ownPid\":0}\n";

// The desktop file that foveal-sim reads from a path: one file in memory per
// fuzzing process, rewritten for every input, so that nothing touches the disk.
class ScratchFile {
public:
    ScratchFile() : fd_(::memfd_create("desktop.json", MFD_CLOEXEC)) {
        if (fd_ < 0) fail("memfd_create failed");
    }
    std::string path() const { return "/proc/self/fd/" + std::to_string(fd_); }
    void rewrite(std::string_view content) const {
        if (::ftruncate(fd_, 0) != 0) fail("cannot empty the scratch desktop");
        for (off_t at = 0; !content.empty();) {
            const ssize_t n = ::pwrite(fd_, content.data(), content.size(), at);
            if (n <= 0) fail("cannot write the scratch desktop");
            content.remove_prefix(static_cast<std::size_t>(n));
            at += n;
        }
    }

private:
    int fd_;
};

void check_diagnostic(const foveal::sim::DesktopFileError& error) {
    const std::string line = error.what();
    if (error.place().empty() || error.problem().empty()) fail("a refusal without a place or a reason");
    if (line != "foveal-sim: fuzz.json: " + error.place() + ": " + error.problem())
        fail("a refusal that is not one diagnostic line naming the file and the place");
    if (line.find('\n') != std::string::npos || line.find('\r') != std::string::npos)
        fail("a diagnostic that spans lines");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view content(reinterpret_cast<const char*>(data), size);
    try {
        (void)foveal::sim::read_desktop(content, "fuzz.json");
    } catch (const foveal::sim::DesktopFileError& error) {
        check_diagnostic(error);
        return 0;
    }
    // Any other exception escapes and is a crash: the reader promises a clear
    // error or a desktop.

    static const ScratchFile scratch;
    scratch.rewrite(content);
    std::ostringstream diagnostics;
    std::optional<foveal::sim::ScriptedDesktop> desktop;
    try {
        desktop.emplace(scratch.path(), std::nullopt, diagnostics);
    } catch (const foveal::sim::DesktopFileError&) {
        fail("foveal-sim refused a desktop file that the reader accepted");
    }
    foveal::fuzz::serve_and_check(requests, *desktop);
    if (!diagnostics.str().empty()) fail("an accepted desktop file gave a diagnostic");
    return 0;
}
