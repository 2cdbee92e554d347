#include "platform/linux/atspi/readings.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <atspi/atspi-constants.h>
#include <gtest/gtest.h>

#include "platform/linux/atspi/attributes.h"
#include "platform/linux/atspi/messages.h"
#include "platform/linux/atspi/text_reading.h"
#include "private_bus.h"

namespace foveal::platform::linux_desktop {
namespace {

using Calls = std::vector<std::string>;

// An application on a bus of the test's own that answers the calls made of
// an editable multi-line text, as a toolkit does, and notes each call in the
// order it came: "GetState", "Get Name", "GetRole"...
class TextApplication {
public:
    TextApplication(linux_test::Connection connection, dbus_int32_t selections)
        : connection_(std::move(connection)), selections_(selections), thread_([this] { serve(); }) {}
    ~TextApplication() {
        stop_ = true;
        thread_.join();
    }

    std::string name() const { return dbus_bus_get_unique_name(connection_.get()); }
    Calls calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    void serve() {
        while (!stop_ && dbus_connection_read_write(connection_.get(), 10)) {
            while (MessageHandle call{dbus_connection_pop_message(connection_.get())}) answer(call.get());
        }
    }

    void note(std::string call) {
        std::lock_guard lock(mutex_);
        calls_.push_back(std::move(call));
    }

    void answer(DBusMessage* call) {
        if (dbus_message_get_type(call) != DBUS_MESSAGE_TYPE_METHOD_CALL) return;
        const std::string member = dbus_message_get_member(call);
        MessageHandle reply(dbus_message_new_method_return(call));
        DBusMessageIter out;
        dbus_message_iter_init_append(reply.get(), &out);
        if (member == "Get") {
            const char* interface = nullptr;
            const char* property = nullptr;
            dbus_message_get_args(call, nullptr, DBUS_TYPE_STRING, &interface, DBUS_TYPE_STRING, &property,
                                  DBUS_TYPE_INVALID);
            const std::string wanted = property ? property : "";
            note("Get " + wanted);
            if (wanted == "Name") {
                append_variant(out, DBUS_TYPE_STRING, "s", "Notes");
            } else {
                const dbus_int32_t value = wanted == "CharacterCount" ? 42 : 7;  // the caret
                append_variant(out, DBUS_TYPE_INT32, "i", &value);
            }
        } else {
            note(member);
            if (member == "GetState") {
                const dbus_uint32_t words[2] = {
                    (1u << ATSPI_STATE_EDITABLE) | (1u << ATSPI_STATE_FOCUSED) | (1u << ATSPI_STATE_MULTI_LINE), 0};
                const dbus_uint32_t* first = words;
                dbus_message_append_args(reply.get(), DBUS_TYPE_ARRAY, DBUS_TYPE_UINT32, &first, 2, DBUS_TYPE_INVALID);
            } else if (member == "GetRole") {
                const dbus_uint32_t role = ATSPI_ROLE_TEXT;
                dbus_message_append_args(reply.get(), DBUS_TYPE_UINT32, &role, DBUS_TYPE_INVALID);
            } else if (member == "GetInterfaces") {
                const char* names[] = {"org.a11y.atspi.Accessible", "org.a11y.atspi.Text"};
                const char** first = names;
                dbus_message_append_args(reply.get(), DBUS_TYPE_ARRAY, DBUS_TYPE_STRING, &first, 2, DBUS_TYPE_INVALID);
            } else if (member == "GetNSelections") {
                dbus_message_append_args(reply.get(), DBUS_TYPE_INT32, &selections_, DBUS_TYPE_INVALID);
            } else if (member == "GetSelection") {
                const dbus_int32_t start = 3, end = 9;
                dbus_message_append_args(reply.get(), DBUS_TYPE_INT32, &start, DBUS_TYPE_INT32, &end,
                                         DBUS_TYPE_INVALID);
            } else {
                reply.reset(dbus_message_new_error(call, DBUS_ERROR_UNKNOWN_METHOD, member.c_str()));
            }
        }
        dbus_connection_send(connection_.get(), reply.get(), nullptr);
        dbus_connection_flush(connection_.get());
    }

    static void append_variant(DBusMessageIter& out, int type, const char* signature, const void* value) {
        DBusMessageIter variant;
        dbus_message_iter_open_container(&out, DBUS_TYPE_VARIANT, signature, &variant);
        if (type == DBUS_TYPE_STRING) dbus_message_iter_append_basic(&variant, type, &value);
        else dbus_message_iter_append_basic(&variant, type, value);
        dbus_message_iter_close_container(&out, &variant);
    }

    linux_test::Connection connection_;
    const dbus_int32_t selections_;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    Calls calls_;
    std::thread thread_;
};

class ReadingsOnBus : public ::testing::Test {
protected:
    void SetUp() override {
        if (bus_.address().empty()) GTEST_SKIP() << "no dbus-daemon here";
        caller_ = bus_.connect();
        ASSERT_TRUE(caller_);
        access_.connection = caller_.get();
        access_.timeout_ms = 2000;  // far above the application's answers
    }
    // An application whose text has `selections` selections.
    std::unique_ptr<TextApplication> start_application(dbus_int32_t selections = 0) {
        auto connection = bus_.connect();
        if (!connection) return nullptr;
        return std::make_unique<TextApplication>(std::move(connection), selections);
    }
    static ObjectPath object(const TextApplication& application, const char* path) {
        return {application.name(), path};
    }

    linux_test::PrivateBus bus_;
    linux_test::Connection caller_;
    BusAccess access_;
};

// Each fact is asked for alone, once a request however often it is asked,
// and again after the request ends, but for the interfaces, which are kept
// until the bus goes: an application answers its calls one after another,
// so a call nobody needs costs as much as a round trip.
TEST_F(ReadingsOnBus, EachFactIsAskedAloneAndOncePerRequest) {
    const struct Case {
        const char* fact;
        std::function<bool(Readings&, const ObjectPath&)> read;  // whether an answer came
        std::string call;
        bool lasting = false;  // kept from one request to the next
    } cases[] = {
        {"states", [](Readings& r, const ObjectPath& o) { return r.states(o).has_value(); }, "GetState"},
        {"name", [](Readings& r, const ObjectPath& o) { return r.name(o) == std::optional<std::string>("Notes"); },
         "Get Name"},
        {"role", [](Readings& r, const ObjectPath& o) { return r.role(o) == ATSPI_ROLE_TEXT; }, "GetRole"},
        {"interfaces",
         [](Readings& r, const ObjectPath& o) { return r.offers(o, text_interface_name) == std::optional(true); },
         "GetInterfaces", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fact);
        const auto application = start_application();
        ASSERT_TRUE(application);
        const ObjectPath text = object(*application, "/org/a11y/atspi/accessible/7");
        Readings readings(access_);
        EXPECT_TRUE(c.read(readings, text));
        EXPECT_TRUE(c.read(readings, text));
        EXPECT_EQ(application->calls(), Calls{c.call});
        readings.clear();
        EXPECT_TRUE(c.read(readings, text));
        EXPECT_EQ(application->calls(), c.lasting ? (Calls{c.call}) : (Calls{c.call, c.call}));
        readings.forget();
        EXPECT_TRUE(c.read(readings, text));
        EXPECT_EQ(application->calls(), c.lasting ? (Calls{c.call, c.call}) : (Calls{c.call, c.call, c.call}));
    }
}

// A round asks each object for the facts named and nothing else; what it
// read is not asked again in the same request.
TEST_F(ReadingsOnBus, ARoundAsksOnlyTheFactsNamed) {
    const auto application = start_application();
    ASSERT_TRUE(application);
    const ObjectPath first = object(*application, "/org/a11y/atspi/accessible/1");
    const ObjectPath second = object(*application, "/org/a11y/atspi/accessible/2");
    Readings readings(access_);
    readings.read({first, second, first}, Readings::states_fact | Readings::name_fact);
    EXPECT_EQ(application->calls(), (Calls{"GetState", "Get Name", "GetState", "Get Name"}));
    EXPECT_TRUE(has_state(readings.states(second), ATSPI_STATE_FOCUSED));
    EXPECT_EQ(readings.name(first), std::optional<std::string>("Notes"));
    readings.read({first}, Readings::states_fact | Readings::role_fact);
    EXPECT_EQ(application->calls(), (Calls{"GetState", "Get Name", "GetState", "Get Name", "GetRole"}));
}

// Whether it is a text area needs the role and the states; the attributes,
// which the secure-field check needs next, come in the same round, and
// nothing more (not the name, not the interfaces).
TEST_F(ReadingsOnBus, TheRoleIsReadWithWhatTheSecureCheckNeedsAndNothingElse) {
    const auto application = start_application();
    ASSERT_TRUE(application);
    const Element element(object(*application, "/org/a11y/atspi/accessible/3"), std::nullopt);
    Readings readings(access_);
    // Editable multi-line text, whose attributes this application cannot
    // give: a text area that may be a password's, so it counts as secure.
    EXPECT_EQ(role_of(element, readings), Role::secure_text_field);
    EXPECT_EQ(application->calls(), (Calls{"GetState", "GetRole", "GetAttributes"}));
}

// A text's length comes with what its selection needs; the first selection
// is asked for only when the text has one, and the caret stands in for it
// otherwise. Nothing is asked twice in one request.
TEST_F(ReadingsOnBus, TheSelectionIsAskedForOnlyWhenThereIsOne) {
    const Calls length_round{"Get CharacterCount", "GetNSelections", "Get CaretOffset"};
    const struct Case {
        dbus_int32_t selections;
        Range range;
        Calls calls;
    } cases[] = {
        {0, Range{7, 0}, length_round},
        {1, Range{3, 6},
         [&] {
             Calls calls = length_round;
             calls.push_back("GetSelection");
             return calls;
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selections);
        const auto application = start_application(c.selections);
        ASSERT_TRUE(application);
        const Element element(object(*application, "/org/a11y/atspi/accessible/4"), std::nullopt);
        Readings readings(access_);
        TextReader texts(readings);
        const AttributeResult count = texts.character_count(element);
        ASSERT_EQ(count.error, Error::none);
        EXPECT_EQ(count.value->integer_value(), 42);
        for (int i = 0; i < 2; ++i) {
            const AttributeResult range = texts.selected_range(element);
            ASSERT_EQ(range.error, Error::none);
            EXPECT_EQ(range.value->range_value(), c.range);
        }
        EXPECT_EQ(application->calls(), c.calls);
    }
}

}  // namespace
}  // namespace foveal::platform::linux_desktop
