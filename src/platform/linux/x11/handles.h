// Owning handles for what the desktop libraries hand out as plain malloc'd
// blocks (xcb's replies and errors): a std::unique_ptr whose deleter is the
// library's own release function, so whatever a function obtains is released
// on every path out of it. libdbus's objects have theirs beside their use
// (MessageHandle, ConnectionHandle).
#pragma once

#include <cstdlib>
#include <memory>

namespace foveal::platform::linux_desktop {

struct MallocRelease {
    void operator()(void* block) const { std::free(block); }
};
template <typename T>
using XcbReply = std::unique_ptr<T, MallocRelease>;

}  // namespace foveal::platform::linux_desktop
