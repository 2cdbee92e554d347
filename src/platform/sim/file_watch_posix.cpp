#include "platform/sim/file_watch.h"

#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace foveal::sim {
namespace {

constexpr std::uint32_t watched_events = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_CREATE | IN_DELETE |
                                         IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
// Events after which the watch says nothing reliable any more.
constexpr std::uint32_t watch_lost = IN_Q_OVERFLOW | IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT;

// File systems whose every change goes through this kernel, so that inotify
// sees it; a network or user-space file system may change under it unseen.
bool changes_are_all_seen(const std::string& folder) {
    struct statfs info {};
    if (::statfs(folder.c_str(), &info) != 0) return false;
    switch (static_cast<unsigned long>(info.f_type)) {
        case 0xEF53:      // ext2, ext3, ext4
        case 0x01021994:  // tmpfs
        case 0x58465342:  // xfs
        case 0x9123683E:  // btrfs
        case 0x794C7630:  // overlayfs
            return true;
        default: return false;
    }
}

bool is_symbolic_link(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
}

}  // namespace

FileWatch::FileWatch(const std::string& path) : path_(path) {
    const auto slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    name_ = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name_.empty() || is_symbolic_link(path) || !changes_are_all_seen(folder)) return;
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0) return;
    if (::inotify_add_watch(fd_, folder.c_str(), watched_events) < 0) stop();
}

FileWatch::~FileWatch() { stop(); }

void FileWatch::stop() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool FileWatch::take_events() {
    // Events after which a writer has done with the file.
    constexpr std::uint32_t completing = IN_CLOSE_WRITE | IN_ATTRIB | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE;
    alignas(inotify_event) std::array<char, 4096> buffer;
    for (;;) {
        const ssize_t n = ::read(fd_, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) return true;
        if (n <= 0) {
            stop();
            return false;
        }
        for (ssize_t at = 0; at < n;) {
            inotify_event event;
            std::memcpy(&event, buffer.data() + at, sizeof event);
            const char* name = buffer.data() + at + sizeof event;
            at += static_cast<ssize_t>(sizeof event + event.len);
            if (event.mask & watch_lost) {
                stop();
                return false;
            }
            if (event.len == 0 || std::string_view(name) != name_) continue;
            touched_ = true;
            if (event.mask & completing) completed_ = true;
        }
    }
}

bool FileWatch::maybe_changed() {
    if (fd_ < 0 || !take_events()) return true;
    const bool changed = touched_;
    touched_ = completed_ = false;
    // The file may have been replaced by a link, whose target this watch
    // would not see change.
    if (changed && is_symbolic_link(path_)) stop();
    return changed;
}

bool FileWatch::change_completed() {
    if (fd_ < 0 || !take_events()) return true;
    return completed_;
}

}  // namespace foveal::sim
