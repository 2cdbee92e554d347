#include "platform/linux/session/wayland_session.h"

#include <cstring>
#include <filesystem>

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace foveal::platform::linux_desktop {
namespace {

TEST(WaylandSession, TheEnvironmentSaysWhichSession) {
    struct Case {
        SessionEnvironment environment;
        bool wayland;
        std::optional<std::string> socket;
    };
    // A display name makes it a Wayland session even when the type says x11. The socket path is
    // worked out separately: a relative name is joined to the folder, an absolute one stands
    // alone, and a missing one becomes wayland-0, also for an x11 session. Without a folder, a
    // relative name gives no path.
    const Case cases[] = {
        {{"wayland-1", std::nullopt, "/run/user/1000"}, true, "/run/user/1000/wayland-1"},
        {{std::nullopt, "wayland", "/run/user/1000"}, true, "/run/user/1000/wayland-0"},
        {{"/tmp/w/socket", "x11", std::nullopt}, true, "/tmp/w/socket"},
        {{std::nullopt, "x11", "/run/user/1000"}, false, "/run/user/1000/wayland-0"},
        {{std::nullopt, "tty", std::nullopt}, false, std::nullopt},
        {{std::nullopt, std::nullopt, std::nullopt}, false, std::nullopt},
        {{"wayland-0", std::nullopt, std::nullopt}, true, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto label = c.environment.wayland_display.value_or("-") + "/" + c.environment.session_type.value_or("-");
        EXPECT_EQ(is_wayland_session(c.environment), c.wayland) << label;
        EXPECT_EQ(wayland_socket_path(c.environment), c.socket) << label;
    }
}

// The peer of a listening socket is the process that listens: here, this
// one, as a compositor is for its clients.
TEST(WaylandSession, TheSocketsPeerIsTheProcessThatListens) {
    const auto folder = std::filesystem::temp_directory_path() / ("foveal-peer-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const std::string path = (folder / "wayland-9").string();
    const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path.c_str());
    ASSERT_EQ(bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 4), 0);
    EXPECT_EQ(socket_peer_pid(path), getpid());
    close(listener);
    // Nobody listens any more, or never did.
    EXPECT_EQ(socket_peer_pid(path), std::nullopt);
    EXPECT_EQ(socket_peer_pid((folder / "missing").string()), std::nullopt);
    EXPECT_EQ(socket_peer_pid(""), std::nullopt);
    EXPECT_EQ(socket_peer_pid(std::string(200, 'x')), std::nullopt);
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace foveal::platform::linux_desktop
