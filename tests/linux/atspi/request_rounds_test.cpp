// What one request asks of the application in front, call by call and round
// by round, against stand-ins of the toolkits foveal meets (GTK 4, GTK 3,
// Qt 5), each on a bus of the test's own that also carries the accessibility
// bus launcher and the registry. The requests run through the real gates
// (snapshot::read) and the real accessibility reader, as on X11 with the
// stand-in's window active: a request that comes to ask more, or to wait for
// more rounds, fails here.
#include <atomic>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <atspi/atspi-constants.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "atspi/object_writer.h"
#include "platform/linux/atspi/accessibility.h"
#include "platform/linux/atspi/roles.h"
#include "platform/linux/dbus/call_batch.h"
#include "platform/linux/session/desktop_buses.h"
#include "private_bus.h"
#include "snapshot/read.h"

namespace foveal::platform::linux_desktop {
namespace {

using Calls = std::vector<std::string>;

constexpr const char* root = "/org/a11y/atspi/accessible/root";
constexpr const char* frame = "/org/a11y/stand_in/frame";
constexpr const char* scroller = "/org/a11y/stand_in/scroller";
constexpr const char* text_view = "/org/a11y/stand_in/text";
constexpr const char* cache_path = "/org/a11y/atspi/cache";
constexpr const char* properties = "org.freedesktop.DBus.Properties";
constexpr std::string_view body = "Notes from the stand-in, line two ends here.";
constexpr dbus_int32_t caret = 7;

// How a toolkit finds its focused object for a client that has not heard it
// say so: its own search (GTK 3's Collection), or its cache of objects (GTK 4
// hands out every object it made accessible; Qt 5's cache is empty, so foveal
// walks the tree).
struct Toolkit {
    const char* name;
    bool collection = false;
    bool cache_filled = false;
    // What the text's attributes say; "password" makes it a secure field.
    const char* purpose = "free-form";
    // What the window's frame calls itself (the X window's title is
    // "notes.txt"); KDE's toolkit names its frames otherwise.
    const char* frame_name = "notes.txt";
};

std::uint64_t bit(int state) { return std::uint64_t{1} << state; }

std::uint64_t states_of(std::string_view path) {
    const std::uint64_t shown = bit(ATSPI_STATE_SHOWING) | bit(ATSPI_STATE_VISIBLE) | bit(ATSPI_STATE_ENABLED);
    if (path == frame) return shown | bit(ATSPI_STATE_ACTIVE);
    if (path == scroller) return shown;
    if (path == text_view)
        return shown | bit(ATSPI_STATE_FOCUSED) | bit(ATSPI_STATE_FOCUSABLE) | bit(ATSPI_STATE_EDITABLE) |
               bit(ATSPI_STATE_MULTI_LINE);
    return 0;
}

class Replier {
public:
    explicit Replier(DBusMessage* call) : reply_(dbus_message_new_method_return(call)) {
        dbus_message_iter_init_append(reply_.get(), &out_);
    }
    DBusMessageIter& out() { return out_; }
    MessageHandle done() { return std::move(reply_); }

    void string(const char* text) { dbus_message_iter_append_basic(&out_, DBUS_TYPE_STRING, &text); }
    void number(dbus_uint32_t value) { dbus_message_iter_append_basic(&out_, DBUS_TYPE_UINT32, &value); }
    void integer(dbus_int32_t value) { dbus_message_iter_append_basic(&out_, DBUS_TYPE_INT32, &value); }
    static void object(DBusMessageIter& into, const std::string& bus_name, const char* path) {
        linux_test::append_object(into, bus_name.c_str(), path);
    }
    void objects(const std::string& bus_name, const std::vector<const char*>& paths) {
        DBusMessageIter array;
        dbus_message_iter_open_container(&out_, DBUS_TYPE_ARRAY, "(so)", &array);
        for (const char* path : paths) object(array, bus_name, path);
        dbus_message_iter_close_container(&out_, &array);
    }
    static void states(DBusMessageIter& into, std::uint64_t states) {
        DBusMessageIter array;
        const dbus_uint32_t words[2] = {static_cast<dbus_uint32_t>(states), static_cast<dbus_uint32_t>(states >> 32)};
        dbus_message_iter_open_container(&into, DBUS_TYPE_ARRAY, "u", &array);
        for (const dbus_uint32_t word : words) dbus_message_iter_append_basic(&array, DBUS_TYPE_UINT32, &word);
        dbus_message_iter_close_container(&into, &array);
    }
    static void strings(DBusMessageIter& into, const std::vector<const char*>& texts) {
        DBusMessageIter array;
        dbus_message_iter_open_container(&into, DBUS_TYPE_ARRAY, "s", &array);
        for (const char* text : texts) dbus_message_iter_append_basic(&array, DBUS_TYPE_STRING, &text);
        dbus_message_iter_close_container(&into, &array);
    }
    void variant(int type, const char* signature, const void* value) {
        DBusMessageIter boxed;
        dbus_message_iter_open_container(&out_, DBUS_TYPE_VARIANT, signature, &boxed);
        dbus_message_iter_append_basic(&boxed, type, value);
        dbus_message_iter_close_container(&out_, &boxed);
    }
    void object_variant(const std::string& bus_name, const char* path) {
        DBusMessageIter boxed;
        dbus_message_iter_open_container(&out_, DBUS_TYPE_VARIANT, "(so)", &boxed);
        object(boxed, bus_name, path);
        dbus_message_iter_close_container(&out_, &boxed);
    }

private:
    MessageHandle reply_;
    DBusMessageIter out_;
};

// Answers calls on one connection on a thread of its own until it ends.
class Server {
public:
    explicit Server(linux_test::Connection connection) : connection_(std::move(connection)) {}
    virtual ~Server() { stop(); }
    void start() {
        thread_ = std::thread([this] {
            while (!stop_ && dbus_connection_read_write(connection_.get(), 10)) {
                while (MessageHandle call{dbus_connection_pop_message(connection_.get())}) {
                    if (dbus_message_get_type(call.get()) != DBUS_MESSAGE_TYPE_METHOD_CALL) continue;
                    MessageHandle reply = answer(call.get());
                    if (!reply)
                        reply.reset(dbus_message_new_error(call.get(), DBUS_ERROR_UNKNOWN_METHOD, "not offered"));
                    if (!dbus_message_get_no_reply(call.get()))
                        dbus_connection_send(connection_.get(), reply.get(), nullptr);
                    dbus_connection_flush(connection_.get());
                }
            }
        });
    }
    void stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    std::string name() const { return dbus_bus_get_unique_name(connection_.get()); }

protected:
    // Null: an error.
    virtual MessageHandle answer(DBusMessage* call) = 0;

private:
    linux_test::Connection connection_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The accessibility bus launcher (the switch on, the bus at `address`) and
// the registry, which lists one application.
class Launcher final : public Server {
public:
    Launcher(linux_test::Connection connection, std::string address)
        : Server(std::move(connection)), address_(std::move(address)) {}
    ~Launcher() override { stop(); }
    void list(std::string application) {
        std::lock_guard lock(mutex_);
        application_ = std::move(application);
    }

private:
    MessageHandle answer(DBusMessage* call) override {
        const std::string member = dbus_message_get_member(call);
        Replier reply(call);
        if (member == "GetAddress") {
            reply.string(address_.c_str());
        } else if (member == "GetAll") {
            DBusMessageIter all;
            dbus_message_iter_open_container(&reply.out(), DBUS_TYPE_ARRAY, "{sv}", &all);
            for (const auto& [name, on] : {std::pair{"IsEnabled", TRUE}, std::pair{"ScreenReaderEnabled", FALSE}}) {
                DBusMessageIter entry;
                DBusMessageIter boxed;
                const dbus_bool_t value = on;
                dbus_message_iter_open_container(&all, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
                dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &name);
                dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, "b", &boxed);
                dbus_message_iter_append_basic(&boxed, DBUS_TYPE_BOOLEAN, &value);
                dbus_message_iter_close_container(&entry, &boxed);
                dbus_message_iter_close_container(&all, &entry);
            }
            dbus_message_iter_close_container(&reply.out(), &all);
        } else if (member == "GetChildren") {
            std::lock_guard lock(mutex_);
            reply.objects(application_, {root});
        } else if (member != "RegisterEvent") {
            return nullptr;
        }
        return reply.done();
    }

    const std::string address_;
    std::mutex mutex_;
    std::string application_;
};

// An editor's window holding a scrolled text view with the focus, as the
// toolkit's accessibility bridge shows it; every call is noted, in the order
// it came ("GetState", "Get Name", "GetText"...).
class StandIn final : public Server {
public:
    StandIn(linux_test::Connection connection, Toolkit toolkit)
        : Server(std::move(connection)), toolkit_(toolkit), name_(Server::name()) {}
    ~StandIn() override { stop(); }
    Calls calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    void note(std::string call) {
        std::lock_guard lock(mutex_);
        calls_.push_back(std::move(call));
    }
    static const char* parent_of(std::string_view path) {
        if (path == text_view) return scroller;
        if (path == scroller) return frame;
        if (path == frame) return root;
        return "/org/a11y/atspi/null";
    }
    static std::vector<const char*> children_of(std::string_view path) {
        if (path == root) return {frame};
        if (path == frame) return {scroller};
        if (path == scroller) return {text_view};
        return {};
    }

    MessageHandle answer(DBusMessage* call) override {
        const std::string member = dbus_message_get_member(call);
        const std::string interface = dbus_message_get_interface(call) ? dbus_message_get_interface(call) : "";
        const std::string_view path = dbus_message_get_path(call);
        Replier reply(call);
        if (interface == properties && member == "Get") {
            const char* of = nullptr;
            const char* property = nullptr;
            dbus_message_get_args(call, nullptr, DBUS_TYPE_STRING, &of, DBUS_TYPE_STRING, &property, DBUS_TYPE_INVALID);
            const std::string wanted = property ? property : "";
            note("Get " + wanted);
            const bool text = path == text_view && std::string_view(of ? of : "") == "org.a11y.atspi.Text";
            if (wanted == "Name") {
                const char* name = path == frame ? toolkit_.frame_name : path == root ? "stand-in" : "";
                reply.variant(DBUS_TYPE_STRING, "s", &name);
            } else if (wanted == "Parent") {
                reply.object_variant(name_, parent_of(path));
            } else if (text && wanted == "CharacterCount") {
                const dbus_int32_t count = static_cast<dbus_int32_t>(body.size());
                reply.variant(DBUS_TYPE_INT32, "i", &count);
            } else if (text && wanted == "CaretOffset") {
                reply.variant(DBUS_TYPE_INT32, "i", &caret);
            } else {
                return nullptr;
            }
            return reply.done();
        }
        note(member);
        if (member == "GetChildren") {
            reply.objects(name_, children_of(path));
        } else if (member == "GetState") {
            Replier::states(reply.out(), states_of(path));
        } else if (member == "GetRole") {
            reply.number(path == text_view ? ATSPI_ROLE_TEXT
                         : path == frame   ? ATSPI_ROLE_FRAME
                         : path == root    ? ATSPI_ROLE_APPLICATION
                                           : ATSPI_ROLE_SCROLL_PANE);
        } else if (member == "GetInterfaces") {
            std::vector<const char*> offered{"org.a11y.atspi.Accessible"};
            if (toolkit_.collection) offered.push_back("org.a11y.atspi.Collection");
            if (path == text_view) offered.push_back("org.a11y.atspi.Text");
            Replier::strings(reply.out(), offered);
        } else if (member == "GetAttributes") {
            DBusMessageIter pairs;
            DBusMessageIter entry;
            const char* key = "input-purpose";
            const char* value = path == text_view ? toolkit_.purpose : "free-form";
            dbus_message_iter_open_container(&reply.out(), DBUS_TYPE_ARRAY, "{ss}", &pairs);
            dbus_message_iter_open_container(&pairs, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
            dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &key);
            dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &value);
            dbus_message_iter_close_container(&pairs, &entry);
            dbus_message_iter_close_container(&reply.out(), &pairs);
        } else if (member == "GetNSelections" && path == text_view) {
            reply.integer(0);
        } else if (member == "GetText" && path == text_view) {
            dbus_int32_t start = 0;
            dbus_int32_t end = 0;
            dbus_message_get_args(call, nullptr, DBUS_TYPE_INT32, &start, DBUS_TYPE_INT32, &end, DBUS_TYPE_INVALID);
            const std::string part(body.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
            reply.string(part.c_str());
        } else if (member == "GetMatches" && toolkit_.collection) {
            // The focused object under the application; no document under
            // the window.
            reply.objects(name_, path == root ? std::vector<const char*>{text_view} : std::vector<const char*>{});
        } else if (member == "GetItems" && path == cache_path) {
            cache_items(reply.out());
        } else {
            return nullptr;
        }
        return reply.done();
    }

    // a((so)(so)(so)iiassusau): object, application, parent, index, child
    // count, interfaces, name, role, description, states.
    void cache_items(DBusMessageIter& out) const {
        DBusMessageIter items;
        dbus_message_iter_open_container(&out, DBUS_TYPE_ARRAY, "((so)(so)(so)iiassusau)", &items);
        if (toolkit_.cache_filled) {
            for (const char* path : {frame, scroller, text_view}) {
                DBusMessageIter item;
                const dbus_int32_t index = 0;
                const dbus_int32_t children = path == text_view ? 0 : 1;
                const dbus_uint32_t role = path == text_view ? ATSPI_ROLE_TEXT : ATSPI_ROLE_FILLER;
                const char* empty = "";
                dbus_message_iter_open_container(&items, DBUS_TYPE_STRUCT, nullptr, &item);
                Replier::object(item, name_, path);
                Replier::object(item, name_, root);
                Replier::object(item, name_, parent_of(path));
                dbus_message_iter_append_basic(&item, DBUS_TYPE_INT32, &index);
                dbus_message_iter_append_basic(&item, DBUS_TYPE_INT32, &children);
                Replier::strings(item, {"org.a11y.atspi.Accessible"});
                dbus_message_iter_append_basic(&item, DBUS_TYPE_STRING, &empty);
                dbus_message_iter_append_basic(&item, DBUS_TYPE_UINT32, &role);
                dbus_message_iter_append_basic(&item, DBUS_TYPE_STRING, &empty);
                Replier::states(item, states_of(path));
                dbus_message_iter_close_container(&items, &item);
            }
        }
        dbus_message_iter_close_container(&out, &items);
    }

    const Toolkit toolkit_;
    const std::string name_;
    mutable std::mutex mutex_;
    Calls calls_;
};

class Application final : public RunningApplication {
public:
    std::optional<std::string> application_id() const override { return "org.gnome.TextEditor"; }
    std::optional<std::string> executable_location() const override { return std::nullopt; }
    std::optional<std::string> localized_name() const override { return "Text Editor"; }
    std::int32_t process_identifier() const override { return getpid(); }
    std::vector<std::string> url_schemes() const override { return {}; }
};

// The Linux backend's accessibility side as LinuxDesktop wires it on X11,
// with this process's stand-in window as the active X window.
class StandInDesktop final : public Platform {
public:
    StandInDesktop() : accessibility_(buses_, deadline_) { accessibility_.start(); }

    void request_begins() override {
        deadline_.start();
        buses_.forget_request();
        accessibility_.request_begins();
    }
    void request_ended() override {
        deadline_.stop();
        buses_.forget_request();
        accessibility_.request_ended();
    }
    void run_loop_slice(double) override { accessibility_.take_events(); }
    // The rounds asked here never wait for a change.
    platform::WaitEnd wait_for_announcement(int, std::chrono::steady_clock::time_point) override {
        ADD_FAILURE() << "no request here waits for a change";
        return platform::WaitEnd::deadline;
    }
    std::string_view content_application_id() const override { return "org.gnome.TextEditor"; }
    ScreenLock screen_lock() override {
        EXPECT_NE(buses_.screen_locked(), std::optional<bool>(true));
        return ScreenLock::unknown;
    }
    std::unique_ptr<RunningApplication> frontmost_application() override {
        accessibility_.set_active_window({0x2a00007, getpid(), std::string("notes.txt")});
        return std::make_unique<Application>();
    }
    bool process_trusted() override { return accessibility_.trusted(); }
    Ref create_application_element(std::int32_t pid) override { return accessibility_.application(pid); }
    Error set_messaging_timeout(const Object& element, float seconds) override {
        return accessibility_.set_timeout(element, seconds);
    }
    AttributeResult copy_attribute(const Object& element, Attribute attribute) override {
        return accessibility_.attribute(element, attribute);
    }
    AttributeResult copy_parameterized_attribute(const Object& element, ParameterizedAttribute,
                                                 const Object& parameter) override {
        return accessibility_.string_for_range(element, parameter);
    }
    Ref create_range_value(Range range) override { return std::make_unique<RangeValue>(range); }
    Role role(const Object& element) override { return accessibility_.role(element); }
    std::uint64_t hash(const Object& element) override { return accessibility_.hash(element); }
    bool equal(const Object& value, const Object& element) override { return accessibility_.equal(value, element); }

private:
    RequestDeadline deadline_;
    DesktopBuses buses_{deadline_};
    Accessibility accessibility_;
};

struct Cost {
    Calls calls;
    std::uint64_t rounds = 0;
};

class RequestRounds : public ::testing::Test {
protected:
    void SetUp() override {
        if (bus_.address().empty()) GTEST_SKIP() << "no dbus-daemon here";
        // The test's bus is the session bus and the accessibility bus; no
        // system bus, and no display.
        setenv("DBUS_SESSION_BUS_ADDRESS", bus_.address().c_str(), 1);
        setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/foveal-test-system-bus", 1);
        unsetenv("WAYLAND_DISPLAY");
        unsetenv("XDG_SESSION_TYPE");
        auto launcher = bus_.connect({"org.a11y.Bus", "org.a11y.atspi.Registry"});
        ASSERT_TRUE(launcher);
        launcher_ = std::make_unique<Launcher>(std::move(launcher), bus_.address());
        launcher_->start();
    }

    std::unique_ptr<StandIn> start_editor(Toolkit toolkit) {
        auto connection = bus_.connect();
        if (!connection) return nullptr;
        auto editor = std::make_unique<StandIn>(std::move(connection), toolkit);
        launcher_->list(editor->name());
        editor->start();
        return editor;
    }

    // One request through the gates, and what it asked of the editor.
    static Cost ask(StandInDesktop& desktop, const StandIn& editor, const records::Request& request,
                    records::Reply& reply) {
        const std::size_t before = editor.calls().size();
        const std::uint64_t rounds = call_tally().rounds;
        desktop.request_begins();
        desktop.run_loop_slice(0.01);
        reply = snapshot::read(request, desktop);
        desktop.request_ended();
        const Calls all = editor.calls();
        return {Calls(all.begin() + static_cast<std::ptrdiff_t>(before), all.end()), call_tally().rounds - rounds};
    }

    linux_test::PrivateBus bus_;
    std::unique_ptr<Launcher> launcher_;
};

records::Request capture_request() { return records::Request({}, {"org.gnome.texteditor"}, std::nullopt, false); }

// The frame kept for the X window, whose title is the X window's.
const Calls window_round{"GetState"};
// The first time, the application's windows are listed, weighed by their
// states and names, and their interfaces and the application's read.
const Calls first_window_round{"GetState", "Get Name", "GetInterfaces", "GetInterfaces"};
const Calls secure_round{"GetState", "GetRole", "GetAttributes"};
const Calls length_round{"Get CharacterCount", "GetNSelections", "Get CaretOffset"};
const Calls body_round{"GetText"};

Calls joined(std::initializer_list<Calls> rounds) {
    Calls all;
    for (const Calls& round : rounds) all.insert(all.end(), round.begin(), round.end());
    return all;
}

TEST_F(RequestRounds, EachToolkitsRequestsAskNoMoreThanThis) {
    const struct Case {
        Toolkit toolkit;
        // The first capture after start: how the focus is found differs.
        Calls first_capture;
        std::uint64_t first_rounds;
    } cases[] = {
        // The focused object and its ancestors from the cache: one call.
        {{"GTK 4", false, true},
         joined({{"GetChildren"}, first_window_round, {"GetItems"}, secure_round, length_round, body_round}),
         6},
        // The toolkit's search finds the focused object; its window is
        // found by walking up from it.
        {{"GTK 3", true, false},
         joined({{"GetChildren"},
                 first_window_round,
                 {"GetMatches"},
                 {"GetMatches"},
                 secure_round,
                 {"Get Parent"},
                 {"Get Parent"},
                 {"Get Parent"},
                 length_round,
                 body_round}),
         10},
        // An empty cache, then a walk down the tree, a level a round.
        {{"Qt 5", false, false},
         joined({{"GetChildren"},
                 first_window_round,
                 {"GetItems"},
                 {"GetChildren"},
                 {"GetState"},
                 {"GetChildren"},
                 {"GetState"},
                 {"GetChildren"},
                 {"GetState"},
                 secure_round,
                 length_round,
                 body_round}),
         12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.toolkit.name);
        const auto editor = start_editor(c.toolkit);
        ASSERT_TRUE(editor);
        StandInDesktop desktop;
        records::Reply reply;

        const Cost first = ask(desktop, *editor, capture_request(), reply);
        ASSERT_TRUE(reply.content);
        EXPECT_EQ(reply.content->status, records::ContentStatus::captured);
        EXPECT_EQ(reply.content->body, body);
        EXPECT_EQ(first.calls, c.first_capture);
        EXPECT_EQ(first.rounds, c.first_rounds);

        // Steady: the frame kept for the X window, the focus the first
        // search found, and the window found beside it.
        for (int i = 0; i < 2; ++i) {
            const Cost capture = ask(desktop, *editor, capture_request(), reply);
            ASSERT_TRUE(reply.content);
            EXPECT_EQ(reply.content->body, body);
            EXPECT_EQ(reply.title, std::optional<std::string>("notes.txt"));
            EXPECT_EQ(capture.calls, joined({window_round, secure_round, length_round, body_round}));
            EXPECT_EQ(capture.rounds, 4u);

            const Cost details = ask(desktop, *editor, records::Request{}, reply);
            EXPECT_FALSE(reply.content);
            EXPECT_EQ(reply.window_id, std::optional<std::string>(std::to_string(0x2a00007)));
            EXPECT_EQ(details.calls, window_round);
            EXPECT_EQ(details.rounds, 1u);
        }
    }
}

// What proves a text is a secure field is all that is asked of it: not its
// window, its length or its text, on the first request or any later one.
TEST_F(RequestRounds, ASecureFieldIsAskedNothingPastTheProof) {
    for (const Toolkit toolkit : {Toolkit{"GTK 4", false, true, "password"}, Toolkit{"GTK 3", true, false, "password"},
                                  Toolkit{"Qt 5", false, false, "password"}}) {
        SCOPED_TRACE(toolkit.name);
        const auto editor = start_editor(toolkit);
        ASSERT_TRUE(editor);
        StandInDesktop desktop;
        records::Reply reply;
        for (int i = 0; i < 3; ++i) {
            const Cost capture = ask(desktop, *editor, capture_request(), reply);
            ASSERT_TRUE(reply.content);
            EXPECT_EQ(reply.content->status, records::ContentStatus::unsupported);
            for (const std::string& call : capture.calls) {
                EXPECT_NE(call, "Get Parent");
                EXPECT_NE(call, "Get CharacterCount");
                EXPECT_NE(call, "Get CaretOffset");
                EXPECT_NE(call, "GetNSelections");
                EXPECT_NE(call, "GetText");
            }
            ASSERT_FALSE(capture.calls.empty());
            EXPECT_EQ(Calls(capture.calls.end() - 3, capture.calls.end()), secure_round);
        }
    }
}

// A frame matched to the X window only for being the process's one active
// frame (its name is not the window's title) is not kept: it may be the
// window the toolkit has not yet reported leaving. Each request weighs the
// application's frames again.
TEST_F(RequestRounds, AFrameMatchedForBeingActiveIsNotKept) {
    const auto editor = start_editor({"KDE-like", false, true, "free-form", "notes.txt "});
    ASSERT_TRUE(editor);
    StandInDesktop desktop;
    records::Reply reply;
    ask(desktop, *editor, records::Request{}, reply);
    for (int i = 0; i < 2; ++i) {
        const Cost details = ask(desktop, *editor, records::Request{}, reply);
        EXPECT_EQ(reply.title, std::optional<std::string>("notes.txt"));
        EXPECT_EQ(details.calls, (Calls{"GetChildren", "GetState", "Get Name"}));
        EXPECT_EQ(details.rounds, 2u);
    }
}

}  // namespace
}  // namespace foveal::platform::linux_desktop
