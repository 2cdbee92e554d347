/*
 * Answers the scripted desktop's file operations with POSIX calls. Ordinary failures are handed
 * back rather than thrown: as a stamp that is not found, as false with an error number, or as a
 * null stream with errno set.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/file_descriptor.h"
#include "platform/sim/files.h"

namespace foveal::sim {
FileStamp stamp_of(const std::string& path) {
    struct stat status {};
    // stat follows symbolic links, so a link has the stamp of its target and rewriting the target
    // shows.
    if (::stat(path.c_str(), &status) != 0) return {};
    return {true, static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec,
            static_cast<std::int64_t>(status.st_size), status.st_dev, status.st_ino};
}

bool read_whole_file(const std::string& path, std::string& content, int& error) {
    const common::FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) {
        error = errno;
        return false;
    }
    content.clear();
    char buffer[65536];
    for (;;) {
        const ssize_t count = ::read(file.get(), buffer, sizeof buffer);
        if (count == 0) return true;
        // A signal may interrupt the read before any byte arrives; the same read is then tried
        // again.
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) {
            error = errno;
            return false;
        }
        content.append(buffer, static_cast<std::size_t>(count));
    }
}

std::FILE* open_for_appending(const std::string& path) { return std::fopen(path.c_str(), "ae"); }

}  // namespace foveal::sim
