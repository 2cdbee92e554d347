// An open POSIX file descriptor, closed once when its owner ends.
#pragma once

#include <unistd.h>

namespace foveal::common {

class FileDescriptor {
public:
    // A negative `fd` (a failed open) is held as no descriptor.
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

}  // namespace foveal::common
