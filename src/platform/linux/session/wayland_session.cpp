#include "platform/linux/session/wayland_session.h"

#include <cstdlib>
#include <cstring>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace foveal::platform::linux_desktop {
namespace {

std::optional<std::string> variable(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !*value) return std::nullopt;
    return std::string(value);
}

}  // namespace

SessionEnvironment session_environment() {
    return {variable("WAYLAND_DISPLAY"), variable("XDG_SESSION_TYPE"), variable("XDG_RUNTIME_DIR")};
}

bool is_wayland_session(const SessionEnvironment& environment) {
    return environment.wayland_display || environment.session_type == "wayland";
}

std::optional<std::string> wayland_socket_path(const SessionEnvironment& environment) {
    const std::string display = environment.wayland_display.value_or("wayland-0");
    if (display.starts_with("/")) return display;
    if (!environment.runtime_dir) return std::nullopt;
    return *environment.runtime_dir + "/" + display;
}

std::optional<std::int32_t> socket_peer_pid(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof address.sun_path) return std::nullopt;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return std::nullopt;
    std::optional<std::int32_t> pid;
    // A listening socket takes the connection at once, or refuses it at once
    // when its backlog is full: the call never waits.
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        ucred credentials{};
        socklen_t length = sizeof credentials;
        if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0 && credentials.pid > 0)
            pid = credentials.pid;
    }
    close(fd);
    return pid;
}

}  // namespace foveal::platform::linux_desktop
