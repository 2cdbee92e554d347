// The scripted desktop's few file operations, which each kind of system
// spells its own way (files_posix.cpp, files_windows.cpp).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace foveal::sim {

// What tells a rewritten desktop file from the one last read.
struct FileStamp {
    bool found = false;
    std::int64_t modified_ns = 0;
    std::int64_t size = 0;
    // A file put in its place by a rename is another file.
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

// The stamp of the file at `path`; not found when there is none.
FileStamp stamp_of(const std::string& path);

// The file's whole content, or nothing; `error` then holds the C library's
// error number.
bool read_whole_file(const std::string& path, std::string& content, int& error);

// The file opened for appending (created when missing), not handed on to
// child processes; null with errno set when it cannot be opened.
std::FILE* open_for_appending(const std::string& path);

}  // namespace foveal::sim
