#include "platform/linux/apps/small_file.h"

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

#include "common/file_descriptor.h"

namespace foveal::platform::linux_desktop {
namespace {

// Where a file reports no size (those of /proc), the first read asks for
// this much.
constexpr std::size_t first_read_size = 4096;

}  // namespace

std::optional<std::string> read_small_file(const std::filesystem::path& path, std::size_t limit,
                                           struct stat* status_out) {
    const common::FileDescriptor file(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (file.get() < 0) return std::nullopt;
    struct stat status {};
    if (fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
    if (status_out) *status_out = status;

    // One byte past the reported size, so that the read that finds the end
    // needs no larger buffer when the size was right.
    const auto reported = status.st_size > 0 ? static_cast<std::size_t>(status.st_size) + 1 : first_read_size;
    std::string text(std::min(reported, limit), '\0');
    std::size_t filled = 0;
    while (filled < limit) {
        if (filled == text.size()) text.resize(std::min(limit, text.size() * 2));
        const ssize_t got = read(file.get(), text.data() + filled, text.size() - filled);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return std::nullopt;
        if (got == 0) break;
        filled += static_cast<std::size_t>(got);
    }
    text.resize(filled);
    return text;
}

}  // namespace foveal::platform::linux_desktop
