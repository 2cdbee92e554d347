#include "platform/linux/dbus/bus_names.h"

#include <csignal>
#include <string>

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "private_bus.h"

namespace foveal::platform::linux_desktop {
namespace {

MessageHandle reply_to_call() {
    MessageHandle call(dbus_message_new_method_call("org.example", "/o", "org.example", "M"));
    dbus_message_set_serial(call.get(), 1);
    return MessageHandle(dbus_message_new_method_return(call.get()));
}

TEST(BusNamesReplies, WellKnownNamesLeaveUniqueNamesOut) {
    auto reply = reply_to_call();
    const char* names[] = {"org.freedesktop.DBus", ":1.42", "org.xfce.mousepad", ":1.7"};
    const char** items = names;
    ASSERT_TRUE(dbus_message_append_args(reply.get(), DBUS_TYPE_ARRAY, DBUS_TYPE_STRING, &items, 4, DBUS_TYPE_INVALID));
    EXPECT_EQ(well_known_names(reply.get()), (std::vector<std::string>{"org.freedesktop.DBus", "org.xfce.mousepad"}));
}

TEST(BusNamesReplies, OtherShapesGiveNothing) {
    auto text = reply_to_call();
    const char* one = "org.example.Notes";
    ASSERT_TRUE(dbus_message_append_args(text.get(), DBUS_TYPE_STRING, &one, DBUS_TYPE_INVALID));
    EXPECT_TRUE(well_known_names(text.get()).empty());
    EXPECT_EQ(number_in(text.get()), std::nullopt);

    auto signed_number = reply_to_call();
    const dbus_int32_t minus = -4;
    ASSERT_TRUE(dbus_message_append_args(signed_number.get(), DBUS_TYPE_INT32, &minus, DBUS_TYPE_INVALID));
    EXPECT_EQ(number_in(signed_number.get()), std::nullopt);

    auto number = reply_to_call();
    const dbus_uint32_t pid = 4242;
    ASSERT_TRUE(dbus_message_append_args(number.get(), DBUS_TYPE_UINT32, &pid, DBUS_TYPE_INVALID));
    EXPECT_EQ(number_in(number.get()), 4242u);

    EXPECT_TRUE(well_known_names(nullptr).empty());
    EXPECT_EQ(number_in(nullptr), std::nullopt);
}

std::string bus_address;
std::optional<std::string> test_bus_address() { return bus_address; }

// A private bus on which this process and a child of it own names.
class OwnedNames : public ::testing::Test {
protected:
    void SetUp() override {
        if (bus_.address().empty()) GTEST_SKIP() << "no dbus-daemon here";
        bus_address = bus_.address();
    }
    void TearDown() override {
        if (child_ > 0) {
            kill(child_, SIGTERM);
            waitpid(child_, nullptr, 0);
        }
        bus_address.clear();
    }
    // A child process that owns `name` until it is ended.
    bool child_owning(const std::string& name) {
        int ready[2];
        if (pipe(ready) != 0) return false;
        child_ = fork();
        if (child_ == 0) {
            close(ready[0]);
            const auto connection = bus_.connect({name});
            const char state = connection ? 'y' : 'n';
            if (write(ready[1], &state, 1) != 1) _exit(1);
            for (;;) pause();
        }
        close(ready[1]);
        char state = 'n';
        const bool owned = child_ > 0 && read(ready[0], &state, 1) == 1 && state == 'y';
        close(ready[0]);
        return owned;
    }

    linux_test::PrivateBus bus_;
    pid_t child_ = -1;
};

TEST_F(OwnedNames, OnlyTheNamesThatProcessOwns) {
    const std::int32_t self = getpid();
    const std::string konsole = "org.kde.konsole-" + std::to_string(self);
    const auto mine = bus_.connect({"org.example.Notes", konsole});
    const auto also_mine = bus_.connect({"org.example.Atlas"});
    ASSERT_TRUE(mine && also_mine);
    ASSERT_TRUE(child_owning("org.example.Other"));

    BusLink link(test_bus_address);
    const auto everything = [](const std::string&) { return true; };
    EXPECT_EQ(names_owned_by(link, self, everything, session_call_timeout_ms),
              (std::vector<std::string>{"org.example.Atlas", "org.example.Notes", konsole}));
    EXPECT_EQ(names_owned_by(link, child_, everything, session_call_timeout_ms),
              (std::vector<std::string>{"org.example.Other"}));
    // Names not wanted are not asked about.
    const auto notes_only = [](const std::string& name) { return name == "org.example.Notes"; };
    EXPECT_EQ(names_owned_by(link, self, notes_only, session_call_timeout_ms),
              (std::vector<std::string>{"org.example.Notes"}));
    EXPECT_TRUE(names_owned_by(link, 0, everything, session_call_timeout_ms).empty());
    EXPECT_TRUE(names_owned_by(link, self, everything, 0).empty());
}

// Kept between requests: a quiet bus is not asked again, and a followed
// name that changes hands (taken, released, taken by another process) is
// seen at the next request; names nobody follows come and go unseen.
TEST_F(OwnedNames, KeptUntilTheBusSaysANameChangedHands) {
    const std::int32_t self = getpid();
    auto notes = bus_.connect({"org.example.Notes"});
    ASSERT_TRUE(notes);
    BusLink link(test_bus_address);
    BusNames names;
    link.add_listener(&names);
    const auto everything = [](const std::string&) { return true; };
    // Each request starts with a round trip to the daemon (the lock check's):
    // every signal sent before its answer has been taken in.
    const auto owned = [&](std::int32_t pid) {
        if (link.connected()) {
            CallBatch trip;
            link.call(trip, {DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, "GetId"}, session_call_timeout_ms);
            trip.wait();
        }
        // The names installed applications would own.
        return names.owned_by(link, pid, everything, session_call_timeout_ms,
                              {"org.example.Notes", "org.example.Later"});
    };

    EXPECT_EQ(owned(self), std::vector<std::string>{"org.example.Notes"});
    const auto listed = names.listings();
    EXPECT_EQ(owned(self), std::vector<std::string>{"org.example.Notes"});
    EXPECT_EQ(names.listings(), listed) << "a quiet bus is listed once";
    // Churn of names no installed application has does not reach foveal.
    for (int i = 0; i < 20; ++i) {
        const auto churn = bus_.connect({"org.example.Churn"});
        ASSERT_TRUE(churn);
    }
    EXPECT_EQ(owned(self), std::vector<std::string>{"org.example.Notes"});
    EXPECT_EQ(names.listings(), listed) << "names nobody follows changed hands";

    const auto later = bus_.connect({"org.example.Later"});
    ASSERT_TRUE(later);
    EXPECT_EQ(owned(self), (std::vector<std::string>{"org.example.Later", "org.example.Notes"}));
    // A connection that ends is noticed by the daemon in its own time: the
    // release is awaited (a bounded number of requests), not assumed.
    notes.reset();
    auto after_release = owned(self);
    for (int i = 0; i < 100 && after_release.size() != 1; ++i) {
        usleep(10000);
        after_release = owned(self);
    }
    EXPECT_EQ(after_release, std::vector<std::string>{"org.example.Later"});

    // A name another process takes up is its, not this one's.
    ASSERT_TRUE(child_owning("org.example.Notes"));
    EXPECT_EQ(owned(self), std::vector<std::string>{"org.example.Later"});
    EXPECT_EQ(owned(child_), std::vector<std::string>{"org.example.Notes"});
    // What is wanted is weighed at each request, against what is kept.
    const auto none = [](const std::string&) { return false; };
    EXPECT_TRUE(names.owned_by(link, child_, none, session_call_timeout_ms).empty());
    EXPECT_GT(names.listings(), listed);
}

TEST(OwnedNamesWithoutABus, NoneWhenTheBusIsAbsent) {
    BusLink link([]() -> std::optional<std::string> { return std::nullopt; });
    EXPECT_TRUE(names_owned_by(
                    link, getpid(), [](const std::string&) { return true; }, session_call_timeout_ms)
                    .empty());
}

}  // namespace
}  // namespace foveal::platform::linux_desktop
