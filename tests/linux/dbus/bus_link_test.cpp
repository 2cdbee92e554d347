#include "platform/linux/dbus/bus_link.h"

#include <string>

#include <gtest/gtest.h>

namespace foveal::platform::linux_desktop {
namespace {

TEST(BusAddress, TheServersIdIsDroppedFromEveryEntry) {
    struct Case {
        std::string address;
        std::string reached;
    };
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

}  // namespace
}  // namespace foveal::platform::linux_desktop
