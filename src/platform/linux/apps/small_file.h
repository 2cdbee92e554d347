// Reading the small files the backend learns from: desktop entries, and the
// files of /proc that describe a process.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include <sys/stat.h>

namespace foveal::platform::linux_desktop {

// The first `limit` bytes of a regular file (all of it when it is shorter);
// nothing when it cannot be opened or read or is no regular file. It is
// opened without waiting, so that a named pipe or a device under the name
// never blocks. The buffer grows with what the file holds: it starts at the
// size the file reports, which for files of /proc is 0. `status`, when
// given, receives what the open file reported of itself before the read.
std::optional<std::string> read_small_file(const std::filesystem::path& path, std::size_t limit,
                                           struct stat* status = nullptr);

}  // namespace foveal::platform::linux_desktop
