// The lock check under traffic foveal did not ask for: name churn on the
// session bus, and a flood that fills foveal's queue at the bus daemon until
// the daemon drops what comes next, a screen saver's announcement among it.
#include <atomic>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/linux/clock/request_deadline.h"
#include "platform/linux/session/desktop_buses.h"
#include "private_bus.h"

namespace foveal::platform::linux_desktop {
namespace {

constexpr const char* saver_name = "org.freedesktop.ScreenSaver";
constexpr const char* saver_path = "/org/freedesktop/ScreenSaver";

// The buses foveal finds in its environment, for the test's lifetime: the
// session bus is the test's own, and no system bus is there.
class BusEnvironment {
public:
    explicit BusEnvironment(const std::string& session) {
        setenv("DBUS_SESSION_BUS_ADDRESS", session.c_str(), 1);
        setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/foveal-test-system-bus", 1);
    }
    ~BusEnvironment() {
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
        unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    }
};

// A screen saver on its own thread: answers GetActive, counts how often it
// was asked, and announces a change with ActiveChanged.
class ScreenSaver {
public:
    explicit ScreenSaver(const linux_test::PrivateBus& bus)
        : connection_(bus.connect({saver_name})), thread_([this] { serve(); }) {}
    ~ScreenSaver() {
        stop_ = true;
        thread_.join();
    }
    bool running() const { return connection_ != nullptr; }
    int asked() const { return asked_; }

    // Sets the state and announces it; sent before this returns.
    void set_active(bool active) {
        active_ = active;
        MessageHandle signal(dbus_message_new_signal(saver_path, saver_name, "ActiveChanged"));
        dbus_bool_t value = active ? TRUE : FALSE;
        dbus_message_append_args(signal.get(), DBUS_TYPE_BOOLEAN, &value, DBUS_TYPE_INVALID);
        dbus_connection_send(connection_.get(), signal.get(), nullptr);
        dbus_connection_flush(connection_.get());
    }

private:
    void serve() {
        while (connection_ && !stop_ && dbus_connection_read_write(connection_.get(), 10)) {
            while (MessageHandle call{dbus_connection_pop_message(connection_.get())}) {
                if (!dbus_message_is_method_call(call.get(), saver_name, "GetActive")) continue;
                ++asked_;
                MessageHandle reply(dbus_message_new_method_return(call.get()));
                dbus_bool_t value = active_ ? TRUE : FALSE;
                dbus_message_append_args(reply.get(), DBUS_TYPE_BOOLEAN, &value, DBUS_TYPE_INVALID);
                dbus_connection_send(connection_.get(), reply.get(), nullptr);
            }
        }
    }

    linux_test::Connection connection_;
    std::atomic<bool> active_{false};
    std::atomic<int> asked_{0};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Counts the NameOwnerChanged signals that reach foveal's session link.
class NameChanges final : public BusListener {
public:
    void connected(BusLink&) override {}
    void signal(DBusMessage* message, std::uint64_t) override {
        if (is_signal(message, "org.freedesktop.DBus", "NameOwnerChanged")) ++count;
    }
    int count = 0;
};

// One request's lock check, as the backend makes it.
std::optional<bool> lock_check(DesktopBuses& buses, RequestDeadline& deadline) {
    deadline.start();
    buses.forget_request();
    const auto locked = buses.screen_locked();
    buses.forget_request();
    deadline.stop();
    return locked;
}

// Unique names on the bus that are none of `ours`: foveal's connections.
std::vector<std::string> other_connections(DBusConnection* lister, const std::vector<DBusConnection*>& ours) {
    MessageHandle call(dbus_message_new_method_call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                    "org.freedesktop.DBus", "ListNames"));
    MessageHandle reply(dbus_connection_send_with_reply_and_block(lister, call.get(), 2000, nullptr));
    std::vector<std::string> names;
    char** listed = nullptr;
    int count = 0;
    if (!reply || !dbus_message_get_args(reply.get(), nullptr, DBUS_TYPE_ARRAY, DBUS_TYPE_STRING, &listed, &count,
                                         DBUS_TYPE_INVALID))
        return names;
    for (int i = 0; i < count; ++i) {
        const std::string name = listed[i];
        bool mine = name.front() != ':';
        for (DBusConnection* connection : ours) mine = mine || name == dbus_bus_get_unique_name(connection);
        if (!mine) names.push_back(name);
    }
    dbus_free_string_array(listed);
    return names;
}

// One signal to each of `destinations` that none of them asked for, queued
// on `from` to go out at its next flush.
void send_noise(DBusConnection* from, const std::vector<std::string>& destinations, const char* text) {
    for (const std::string& destination : destinations) {
        MessageHandle signal(dbus_message_new_signal("/org/example/Flood", "org.example.Flood", "Noise"));
        dbus_message_set_destination(signal.get(), destination.c_str());
        dbus_message_append_args(signal.get(), DBUS_TYPE_STRING, &text, DBUS_TYPE_INVALID);
        dbus_connection_send(from, signal.get(), nullptr);
    }
}

TEST(BusFlood, NameChurnOnTheSessionBusDoesNotSilenceTheLockCheck) {
    linux_test::PrivateBus bus;
    if (bus.address().empty()) GTEST_SKIP() << "no dbus-daemon here";
    const BusEnvironment environment(bus.address());
    ScreenSaver saver(bus);
    ASSERT_TRUE(saver.running());

    // Clients that claim and release names as fast as the bus lets them.
    std::atomic<bool> stop{false};
    std::vector<std::thread> churners;
    for (int i = 0; i < 4; ++i) {
        churners.emplace_back([&bus, &stop, i] {
            const auto churner = bus.connect();
            const std::string name = "org.example.Churn" + std::to_string(i);
            while (churner && !stop) {
                dbus_bus_request_name(churner.get(), name.c_str(), 0, nullptr);
                dbus_bus_release_name(churner.get(), name.c_str(), nullptr);
            }
        });
    }
    RequestDeadline deadline;
    DesktopBuses buses(deadline);
    NameChanges changes;
    buses.listen_to_session(changes);
    int locked = 0;
    for (int request = 0; request < 10; ++request) {
        // Between requests the churn goes on, as on a desktop where foveal
        // is asked now and then.
        usleep(200 * 1000);
        if (lock_check(buses, deadline) != false) ++locked;
    }
    stop = true;
    for (auto& churner : churners) churner.join();
    EXPECT_EQ(locked, 0) << "requests that said locked on an unlocked desktop";
    // The churn is of names foveal does not follow: none of it reached
    // foveal, to be read before the lock check's round trip returns.
    EXPECT_EQ(changes.count, 0);
}

TEST(BusFlood, ALockAnnouncedWhileFovealsQueueWasFullIsNotMissed) {
    // Foveal's queue at the daemon holds 64 KiB; what comes beyond is dropped.
    linux_test::PrivateBus bus(64 * 1024);
    if (bus.address().empty()) GTEST_SKIP() << "no dbus-daemon here";
    const BusEnvironment environment(bus.address());
    ScreenSaver saver(bus);
    ASSERT_TRUE(saver.running());
    RequestDeadline deadline;
    DesktopBuses buses(deadline);
    ASSERT_EQ(lock_check(buses, deadline), false);

    // A client of the session bus sends foveal's connection 8 MiB of
    // signals it never asked for, while foveal waits for its next request.
    const auto flooder = bus.connect();
    ASSERT_TRUE(flooder);
    const auto foveal = other_connections(flooder.get(), {flooder.get()});
    ASSERT_FALSE(foveal.empty());
    const std::string filler(1024, 'x');
    const char* text = filler.c_str();
    for (int i = 0; i < 8192; ++i) send_noise(flooder.get(), foveal, text);
    dbus_connection_flush(flooder.get());
    // The saver locks while foveal's queue is full: its announcement is lost.
    saver.set_active(true);
    usleep(200 * 1000);

    for (int request = 0; request < 5; ++request)
        EXPECT_EQ(lock_check(buses, deadline), true) << "request " << request << " after the flood";
    EXPECT_GE(saver.asked(), 2) << "the saver was asked again after the flood";
}

// A flood of foveal's own connection that the daemon queued whole (its
// limit is high, as a session bus's is): once it stops, the very next
// request is right. What was queued behind the flood is not worked through
// a slice per request, with every request meanwhile saying "locked".
TEST(BusFlood, TheRequestAfterAFloodIsRight) {
    linux_test::PrivateBus bus(1024L * 1024 * 1024);
    if (bus.address().empty()) GTEST_SKIP() << "no dbus-daemon here";
    const BusEnvironment environment(bus.address());
    ScreenSaver saver(bus);
    ASSERT_TRUE(saver.running());
    RequestDeadline deadline;
    DesktopBuses buses(deadline);
    ASSERT_EQ(lock_check(buses, deadline), false);

    const auto flooder = bus.connect();
    ASSERT_TRUE(flooder);
    // foveal's connections: not the flooder's, nor the screen saver's.
    MessageHandle owner_call(dbus_message_new_method_call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                          "org.freedesktop.DBus", "GetNameOwner"));
    dbus_message_append_args(owner_call.get(), DBUS_TYPE_STRING, &saver_name, DBUS_TYPE_INVALID);
    MessageHandle owner(dbus_connection_send_with_reply_and_block(flooder.get(), owner_call.get(), 2000, nullptr));
    const char* saver_connection = nullptr;
    ASSERT_TRUE(owner &&
                dbus_message_get_args(owner.get(), nullptr, DBUS_TYPE_STRING, &saver_connection, DBUS_TYPE_INVALID));
    auto foveal = other_connections(flooder.get(), {flooder.get()});
    std::erase(foveal, std::string(saver_connection));
    ASSERT_FALSE(foveal.empty());
    // 200,000 small signals, all queued for foveal at the daemon.
    const char* text = "flood";
    for (int i = 0; i < 200000; ++i) {
        send_noise(flooder.get(), foveal, text);
        if (i % 1000 == 0) dbus_connection_flush(flooder.get());
    }
    dbus_connection_flush(flooder.get());
    // The daemon has taken in all of it once it answers the flooder.
    MessageHandle ping(
        dbus_message_new_method_call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetId"));
    MessageHandle pong(dbus_connection_send_with_reply_and_block(flooder.get(), ping.get(), 60000, nullptr));
    ASSERT_TRUE(pong);

    EXPECT_EQ(lock_check(buses, deadline), false) << "the first request after the flood";
    // The daemon frees what it queued for the connection foveal let go of
    // once that request is over (here about 50 ms for this flood, more on
    // a busy machine): a parent's next request, some time later, finds it
    // answering at once.
    usleep(500 * 1000);
    EXPECT_EQ(lock_check(buses, deadline), false) << "the second";
    // And a lock announced now is seen.
    saver.set_active(true);
    usleep(100 * 1000);
    EXPECT_EQ(lock_check(buses, deadline), true);
}

}  // namespace
}  // namespace foveal::platform::linux_desktop
