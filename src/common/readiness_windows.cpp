// Waiting on descriptors on Windows. Its anonymous pipes cannot be waited on
// beside anything else, so each descriptor is looked at every few
// milliseconds: only the scripted desktop waits there, and only while a
// request waits for a change.
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <thread>

#include "common/readiness.h"

namespace foveal::common {
namespace {

constexpr auto look_again = std::chrono::milliseconds(10);

// Whether a pipe holds bytes to read (false) or its writer has gone (true);
// nothing while it holds none. Only pipes tell: a descriptor of another
// kind (a console) never counts as ready, and a file's lines are read ahead
// of the wait already.
std::optional<bool> ready_hung_up(int descriptor) {
    // The C runtime gives a descriptor's handle as an integer.
    const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(descriptor));  // NOLINT(performance-no-int-to-ptr)
    if (handle == INVALID_HANDLE_VALUE || ::GetFileType(handle) != FILE_TYPE_PIPE) return std::nullopt;
    DWORD available = 0;
    if (!::PeekNamedPipe(handle, nullptr, 0, nullptr, &available, nullptr)) {
        if (::GetLastError() == ERROR_BROKEN_PIPE) return true;
        return std::nullopt;
    }
    if (available > 0) return false;
    return std::nullopt;
}

}  // namespace

std::optional<Readiness> first_readable(std::span<const int> descriptors,
                                        std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        for (std::size_t i = 0; i < descriptors.size(); ++i) {
            if (descriptors[i] < 0) continue;
            if (const auto hung_up = ready_hung_up(descriptors[i])) return Readiness{i, *hung_up};
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(look_again, deadline - now));
    }
}

}  // namespace foveal::common
