// What the registry keeps of applications, against a registry and
// applications on a bus of the test's own: only what it lists, and of each
// application's name only what is ever reported.
#include "platform/linux/atspi/registry.h"

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "atspi/object_writer.h"
#include "platform/linux/dbus/call_batch.h"
#include "private_bus.h"

namespace foveal::platform::linux_desktop {
namespace {

// Connections on one thread: the first owns the registry's name and lists
// the connections `listed` names; every one answers "Get Name" of its root
// with `name` (the registry's own with "Registry").
class Desktop {
public:
    Desktop(const linux_test::PrivateBus& bus, std::size_t applications, std::string name) : name_(std::move(name)) {
        connections_.push_back(bus.connect({"org.a11y.atspi.Registry"}));
        for (std::size_t i = 0; i < applications; ++i) connections_.push_back(bus.connect());
        thread_ = std::thread([this] { serve(); });
    }
    ~Desktop() {
        stop_ = true;
        thread_.join();
    }
    bool ready() const {
        for (const auto& connection : connections_)
            if (!connection) return false;
        return true;
    }
    std::string application(std::size_t i) const { return dbus_bus_get_unique_name(connections_[i + 1].get()); }
    void list(std::vector<std::string> listed) {
        std::lock_guard lock(mutex_);
        listed_ = std::move(listed);
    }

private:
    void serve() {
        while (!stop_) {
            for (std::size_t i = 0; i < connections_.size(); ++i) {
                DBusConnection* connection = connections_[i].get();
                dbus_connection_read_write(connection, i == 0 ? 5 : 0);
                while (MessageHandle call{dbus_connection_pop_message(connection)}) answer(connection, call.get(), i);
            }
        }
    }

    void answer(DBusConnection* connection, DBusMessage* call, std::size_t index) {
        if (dbus_message_get_type(call) != DBUS_MESSAGE_TYPE_METHOD_CALL) return;
        MessageHandle reply(dbus_message_new_method_return(call));
        DBusMessageIter out;
        dbus_message_iter_init_append(reply.get(), &out);
        if (dbus_message_has_member(call, "GetChildren") && index == 0) {
            std::lock_guard lock(mutex_);
            DBusMessageIter array;
            dbus_message_iter_open_container(&out, DBUS_TYPE_ARRAY, "(so)", &array);
            for (const std::string& listed : listed_)
                linux_test::append_object(array, listed.c_str(), "/org/a11y/atspi/accessible/root");
            dbus_message_iter_close_container(&out, &array);
        } else if (dbus_message_has_member(call, "Get")) {
            DBusMessageIter boxed;
            const char* text = index == 0 ? "Registry" : name_.c_str();
            dbus_message_iter_open_container(&out, DBUS_TYPE_VARIANT, "s", &boxed);
            dbus_message_iter_append_basic(&boxed, DBUS_TYPE_STRING, &text);
            dbus_message_iter_close_container(&out, &boxed);
        } else {
            reply.reset(dbus_message_new_error(call, DBUS_ERROR_UNKNOWN_METHOD, "no such method"));
        }
        dbus_connection_send(connection, reply.get(), nullptr);
    }

    std::string name_;
    std::vector<linux_test::Connection> connections_;
    std::mutex mutex_;
    std::vector<std::string> listed_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

common::Deadline soon() { return common::Deadline::in_ms(2000); }

class RegistryOnBus : public ::testing::Test {
protected:
    void SetUp() override {
        if (bus_.address().empty()) GTEST_SKIP() << "no dbus-daemon here";
    }

    // A desktop of `applications` that answer with `name`, its registry
    // listing the first alone, and the registry read from it once.
    void read_first_listed(std::size_t applications, std::string name) {
        desktop_.emplace(bus_, applications, std::move(name));
        ASSERT_TRUE(desktop_->ready());
        foveal_ = bus_.connect();
        ASSERT_TRUE(foveal_);
        desktop_->list({desktop_->application(0)});
        ASSERT_TRUE(registry_.refresh(foveal_.get(), soon()));
    }

    linux_test::PrivateBus bus_;
    std::optional<Desktop> desktop_;
    linux_test::Connection foveal_;
    Registry registry_;
};

TEST_F(RegistryOnBus, KeepsOnlyWhatItListsAndOfEachNameWhatIsReported) {
    // Applications that name themselves with far more than is ever reported
    // (small enough to cross a loaded machine's bus within one call's bound).
    const std::string huge(16 * application_name_limit, 'N');
    ASSERT_NO_FATAL_FAILURE(read_first_listed(3, huge));
    const auto* listed = registry_.application(desktop_->application(0));
    ASSERT_TRUE(listed && listed->name);
    EXPECT_EQ(listed->name->size(), application_name_limit);
    EXPECT_EQ(*listed->name, huge.substr(0, application_name_limit));

    // A connection that only claims to be an application (its frame says
    // it is active, say) is not kept while the registry does not list it.
    registry_.learn(foveal_.get(), {desktop_->application(1), desktop_->application(2)}, soon());
    EXPECT_EQ(registry_.application(desktop_->application(1)), nullptr);
    EXPECT_EQ(registry_.application(desktop_->application(2)), nullptr);

    // Listed, it is; no longer listed, it is dropped.
    desktop_->list({desktop_->application(1)});
    ASSERT_TRUE(registry_.refresh(foveal_.get(), soon()));
    EXPECT_NE(registry_.application(desktop_->application(1)), nullptr);
    EXPECT_EQ(registry_.application(desktop_->application(0)), nullptr);
}

TEST_F(RegistryOnBus, ANameIsCutOnAWholeCharacter) {
    // One ASCII letter, then four-byte characters across the limit.
    std::string name = "a";
    while (name.size() < application_name_limit + 8) name += "\xF0\x9F\x91\x8B";
    ASSERT_NO_FATAL_FAILURE(read_first_listed(1, name));
    const auto* listed = registry_.application(desktop_->application(0));
    ASSERT_TRUE(listed && listed->name);
    EXPECT_EQ(*listed->name, name.substr(0, application_name_limit - 3));
}

}  // namespace
}  // namespace foveal::platform::linux_desktop
