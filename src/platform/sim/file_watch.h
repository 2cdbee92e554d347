// Whether the desktop file may have changed, without asking the file system
// for its stamp before every request: a watch on the file's folder reports
// every change there as it happens. Where no watch can be relied on (no
// inotify, a folder on a file system that others may change behind the
// kernel's back, a symbolic link, a folder that went away) the answer is
// always "maybe", and the caller compares stamps as it would without a watch.
#pragma once

#include <string>

namespace foveal::sim {

class FileWatch {
public:
    explicit FileWatch(const std::string& path);
    ~FileWatch();
    FileWatch(const FileWatch&) = delete;
    FileWatch& operator=(const FileWatch&) = delete;

    // False only when nothing has touched the file's name in its folder since
    // the last call. A change made before a request line was written has
    // always been reported by the time that line is read: the kernel queues
    // the event within the writer's own call.
    bool maybe_changed();

    // Whether a change of the file has been completed since the last call of
    // `maybe_changed`: a writer closed it, or it was renamed into place,
    // removed or touched. A file still being written is not read in the
    // middle of it. Always true without a watch; `maybe_changed` still
    // reports everything it reads here.
    bool change_completed();

    // Whether a watch is in place (false means every answer is "maybe").
    bool watching() const { return fd_ >= 0; }
    // Readable once something touched the folder since the last call of
    // `maybe_changed`; -1 while there is no watch.
    int descriptor() const { return fd_; }

private:
    void stop();
    // Reads the events that arrived; false once the watch was lost.
    bool take_events();

    int fd_ = -1;
    std::string path_;
    std::string name_;
    // Events about the file read and not yet reported by `maybe_changed`.
    bool touched_ = false;
    bool completed_ = false;
};

}  // namespace foveal::sim
