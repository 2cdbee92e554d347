// Whether the desktop is a Wayland session, and which process is its
// compositor. On Wayland no client is told which window is in front: the
// accessibility bus's active frame decides, and X11 (XWayland) speaks only
// for its own windows.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace foveal::platform::linux_desktop {

// What the environment says about the session.
struct SessionEnvironment {
    std::optional<std::string> wayland_display;  // WAYLAND_DISPLAY
    std::optional<std::string> session_type;     // XDG_SESSION_TYPE
    std::optional<std::string> runtime_dir;      // XDG_RUNTIME_DIR
};
SessionEnvironment session_environment();

// A Wayland session: WAYLAND_DISPLAY is set, or XDG_SESSION_TYPE says
// "wayland".
bool is_wayland_session(const SessionEnvironment& environment);

// The compositor's socket: WAYLAND_DISPLAY as a path when absolute, else in
// the runtime folder ("wayland-0" when the variable is unset).
std::optional<std::string> wayland_socket_path(const SessionEnvironment& environment);

// The process at the other end of a Unix socket (the compositor, for its
// Wayland socket), from the kernel's own record of it; nothing when the
// socket does not take a connection.
std::optional<std::int32_t> socket_peer_pid(const std::string& path);

}  // namespace foveal::platform::linux_desktop
