/*
 * Checks two helpers that work on the text of D-Bus addresses, without connecting to a bus. One
 * test compares stripped addresses with a table. The other binds a real socket in a temporary
 * folder, points the process environment at it, and has libdbus parse the address that comes back,
 * so the escaping is judged by libdbus's own parser.
 */
#include "platform/linux/dbus/bus_link.h"

#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace foveal::platform::linux_desktop {
namespace {

TEST(BusAddress, TheServersIdIsDroppedFromEveryEntry) {
    struct Case {
        std::string address;
        std::string reached;
    };
    // The id is tried last, first and in each of two entries, since the comma to drop with it sits
    // on a different side each time; a trailing semicolon goes too.
    const Case cases[] = {
        {"unix:path=/run/user/1000/bus", "unix:path=/run/user/1000/bus"},
        {"unix:path=/tmp/bus,guid=248997fcd09d6aa99abe72476b28c87b", "unix:path=/tmp/bus"},
        {"unix:guid=248997fcd09d6aa99abe72476b28c87b,path=/tmp/bus", "unix:path=/tmp/bus"},
        {"unix:abstract=/tmp/dbus-x,guid=ab;tcp:host=localhost,port=1234,guid=ab",
         "unix:abstract=/tmp/dbus-x;tcp:host=localhost,port=1234"},
        // Escaped values stay as they are.
        {"unix:path=/tmp/a%2cguid%3dx,guid=ab", "unix:path=/tmp/a%2cguid%3dx"},
        {"unix:path=/tmp/bus;", "unix:path=/tmp/bus"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(address_without_guid(c.address), c.reached) << c.address;
}

// The path as libdbus reads it back out of an address.
std::optional<std::string> path_in(const std::string& address) {
    DBusAddressEntry** entries = nullptr;
    int count = 0;
    if (!dbus_parse_address(address.c_str(), &entries, &count, nullptr)) return std::nullopt;
    std::optional<std::string> path;
    // An address with several entries, or one without a path, gives nullopt. The value belongs to
    // the entry, so it is copied before the entries are freed.
    if (count == 1)
        if (const char* value = dbus_address_entry_get_value(entries[0], "path")) path = value;
    dbus_address_entries_free(entries);
    return path;
}

// Without the address variable the runtime folder's bus socket is the
// session bus, its path escaped as an address value so that any folder name
// (a space, a comma, a non-ASCII letter) reads back as it is.
TEST(BusAddress, TheRuntimeFoldersSocketIsEscapedAsAnAddressValue) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("foveal-run dir,=ü-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const std::string socket_path = (folder / "bus").string();
    const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(socket_path.size(), sizeof address.sun_path);
    // The terminator isn't copied: the address is zeroed and the size check above leaves at least
    // one zero byte after the path.
    std::memcpy(address.sun_path, socket_path.c_str(), socket_path.size());
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const char* saved_bus = getenv("DBUS_SESSION_BUS_ADDRESS");
    // Copied because changing the environment can invalidate what getenv returned; afterwards the
    // pointer only tells whether the variable was set.
    const std::string bus = saved_bus ? saved_bus : "";
    const char* saved_runtime = getenv("XDG_RUNTIME_DIR");
    const std::string runtime = saved_runtime ? saved_runtime : "";
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
    const auto found = session_bus_address();
    // Restored before the assertions on the result, as a failing ASSERT returns at once and would
    // leave later tests the changed environment.
    if (saved_bus) setenv("DBUS_SESSION_BUS_ADDRESS", bus.c_str(), 1);
    if (saved_runtime) setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    else unsetenv("XDG_RUNTIME_DIR");
    close(listener);
    std::filesystem::remove_all(folder);
    ASSERT_TRUE(found);
    EXPECT_TRUE(found->starts_with("unix:path=")) << *found;
    EXPECT_EQ(found->find(' '), std::string::npos) << *found;
    // A raw comma would end the path value at "foveal-run dir" and start another key.
    EXPECT_EQ(found->find(',', 1), std::string::npos) << *found;
    EXPECT_EQ(path_in(*found), socket_path) << *found;
}

}  // namespace
}  // namespace foveal::platform::linux_desktop
