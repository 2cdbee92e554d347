#include "fuzz_support.h"

#include <sanitizer/common_interface_defs.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>

#include "channel/loop.h"
#include "forwarding_platform.h"
#include "snapshot/read.h"

namespace foveal::fuzz {
namespace {

// The standard error that the fuzzer started with. While a run is served,
// descriptor 2 points at a scratch file instead, so that any byte the loop
// writes there is caught; sanitizer reports still reach the real one.
int real_stderr() {
    static const int fd = [] {
        const int saved = ::dup(2);
        __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<std::intptr_t>(saved)));
        return saved;
    }();
    return fd;
}

int memory_file(const char* name) {
    const int fd = ::memfd_create(name, MFD_CLOEXEC);
    if (fd < 0) fail("memfd_create failed");
    return fd;
}

void write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n <= 0) fail("cannot write the fuzz input");
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

// Request framing as the protocol states it: every line feed ends a line, and
// bytes after the last one are one more line.
std::size_t lines_in(std::string_view input) {
    const auto feeds = static_cast<std::size_t>(std::count(input.begin(), input.end(), '\n'));
    return feeds + (!input.empty() && input.back() != '\n' ? 1 : 0);
}

// The loop's view of the desktop, which checks at the end of every request
// that nothing handed out during it is still alive.
class Checked final : public foveal::testing::ForwardingPlatform {
public:
    explicit Checked(sim::ScriptedDesktop& desktop) : ForwardingPlatform(desktop), d_(desktop) {}
    void request_ended() override {
        if (d_.live_objects() != 0) fail("a platform object outlived its request");
        d_.request_ended();
    }

private:
    sim::ScriptedDesktop& d_;
};

void check_reply(std::string_view line) {
    const auto reply = nlohmann::json::parse(line, nullptr, false);
    if (!reply.is_object()) fail("a reply line is no JSON object");
    // Compact, keys in code-point order: exactly what a JSON writer makes of
    // the value it holds.
    if (reply.dump() != line) fail("a reply line is not written compactly with sorted keys");
}

// Empties a memory file kept for the whole run.
int emptied(int fd) {
    if (::ftruncate(fd, 0) != 0 || ::lseek(fd, 0, SEEK_SET) != 0) fail("cannot empty a memory file");
    return fd;
}

}  // namespace

void fail(const char* why) {
    ::dup2(real_stderr(), 2);
    std::fprintf(stderr, "fuzz check failed: %s\n", why);
    std::abort();
}

std::vector<std::string> serve_and_check(std::string_view input, sim::ScriptedDesktop& desktop) {
    const int saved_stderr = real_stderr();
    static const int in_file = memory_file("input");
    static const int error_file = memory_file("stderr");
    const int in = emptied(in_file);
    write_all(in, input);
    ::lseek(in, 0, SEEK_SET);
    const int errors = emptied(error_file);

    char* buffer = nullptr;
    std::size_t length = 0;
    std::FILE* output = ::open_memstream(&buffer, &length);
    if (!output) fail("open_memstream failed");
    Checked platform(desktop);
    std::fflush(stderr);
    ::dup2(errors, 2);
    const int status = channel::serve(snapshot::read, platform, in, output);
    std::fflush(stderr);
    ::dup2(saved_stderr, 2);
    std::fclose(output);
    const std::string written(buffer, length);
    std::free(buffer);
    const off_t error_bytes = ::lseek(errors, 0, SEEK_END);

    if (status != 0) fail("the loop ended with a status other than 0");
    if (error_bytes != 0) fail("the loop wrote to standard error");
    if (!written.empty() && written.back() != '\n') fail("the last reply has no line feed");
    std::vector<std::string> replies;
    for (std::size_t begin = 0; begin < written.size();) {
        const std::size_t end = written.find('\n', begin);
        replies.push_back(written.substr(begin, end - begin));
        check_reply(replies.back());
        begin = end + 1;
    }
    if (replies.size() != lines_in(input)) fail("not exactly one reply line per request line");
    return replies;
}

}  // namespace foveal::fuzz
