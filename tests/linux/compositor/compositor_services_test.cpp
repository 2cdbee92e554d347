// KWin's and GNOME Shell's clients against stand-ins on a private bus: what
// they take from the compositor's own connection, and that nothing another
// client sends, nor a compositor service run by another process, counts.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/stable_hash.h"
#include "platform/linux/compositor/gnome_shell_focus.h"
#include "platform/linux/compositor/kwin_focus.h"
#include "private_bus.h"

namespace foveal::platform::linux_desktop {
namespace {

std::string bus_address;
std::optional<std::string> test_bus_address() { return bus_address; }

// A service on a connection of its own, answered on a thread of its own
// while the client under test waits on the test's thread.
class StandIn {
public:
    using Answer = std::function<MessageHandle(DBusConnection*, DBusMessage*)>;
    StandIn(linux_test::Connection connection, Answer answer)
        : connection_(std::move(connection)), answer_(std::move(answer)) {
        dbus_connection_add_filter(connection_.get(), &StandIn::filter, this, nullptr);
        thread_ = std::thread([this] {
            while (!stop_) dbus_connection_read_write_dispatch(connection_.get(), 10);
        });
    }
    ~StandIn() {
        stop_ = true;
        thread_.join();
    }
    DBusConnection* connection() { return connection_.get(); }

private:
    static DBusHandlerResult filter(DBusConnection* connection, DBusMessage* message, void* data) {
        if (dbus_message_get_type(message) != DBUS_MESSAGE_TYPE_METHOD_CALL) return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
        auto* self = static_cast<StandIn*>(data);
        if (MessageHandle reply = self->answer_(connection, message))
            dbus_connection_send(connection, reply.get(), nullptr);
        return DBUS_HANDLER_RESULT_HANDLED;
    }

    linux_test::Connection connection_;
    Answer answer_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

MessageHandle returning(DBusMessage* call) { return MessageHandle(dbus_message_new_method_return(call)); }

// A report as KWin's script sends it: every number a double's integer, here
// (as KWin 5.27 sends them) 32-bit integers.
void send_report(DBusConnection* from, const std::string& to, std::int32_t pid, const char* app_id, const char* title,
                 const char* id) {
    MessageHandle call(
        dbus_message_new_method_call(to.c_str(), kwin_report_path, kwin_report_interface, kwin_report_method));
    const char* resource_class = app_id;
    dbus_int32_t serial = 1;
    dbus_message_append_args(call.get(), DBUS_TYPE_INT32, &pid, DBUS_TYPE_STRING, &app_id, DBUS_TYPE_STRING,
                             &resource_class, DBUS_TYPE_STRING, &title, DBUS_TYPE_STRING, &id, DBUS_TYPE_INT32, &serial,
                             DBUS_TYPE_INVALID);
    dbus_connection_send(from, call.get(), nullptr);
    dbus_connection_flush(from);
}

// KWin as its scripting interface answers, running foveal's script by
// sending the report that the script would send for the window it holds.
struct KWinStandIn {
    std::mutex mutex;
    std::int32_t pid = 4242;
    std::string title = "notes.txt - Text Editor";
    std::string loaded_plugin;
    std::string script;
    std::string foveal;
    int loads = 0;
    int unloads = 0;
    int loaded_asked = 0;
    int starts = 0;
    // KWin gave foveal's script the number of one it still holds: run goes
    // to that one, and start() alone runs foveal's.
    bool numbered_like_another = false;
    // KWin runs no script at all.
    bool silent = false;
    // Scripts other clients loaded: KWin refuses another under their names.
    std::set<std::string> held_by_others;
    // Every load is refused.
    bool refuse_loads = false;
    std::vector<std::string> loaded_names;
    std::vector<std::string> unloaded_names;

    MessageHandle answer(DBusConnection* connection, DBusMessage* call) {
        std::lock_guard lock(mutex);
        const char* member = dbus_message_get_member(call);
        const char* first = nullptr;
        const char* second = nullptr;
        dbus_message_get_args(call, nullptr, DBUS_TYPE_STRING, &first, DBUS_TYPE_STRING, &second, DBUS_TYPE_INVALID);
        if (std::strcmp(member, "isScriptLoaded") == 0) {
            ++loaded_asked;
            MessageHandle reply = returning(call);
            dbus_bool_t loaded = first && loaded_plugin == first;
            dbus_message_append_args(reply.get(), DBUS_TYPE_BOOLEAN, &loaded, DBUS_TYPE_INVALID);
            return reply;
        }
        if (std::strcmp(member, "loadScript") == 0) {
            // KWin reads the script from the path it is given.
            std::ifstream file(first ? first : "");
            std::stringstream text;
            text << file.rdbuf();
            foveal = dbus_message_get_sender(call);
            ++loads;
            MessageHandle reply = returning(call);
            // KWin's answer when it holds a script of that name already.
            dbus_int32_t id = -1;
            if (!refuse_loads && !held_by_others.count(second ? second : "")) {
                script = text.str();
                loaded_plugin = second ? second : "";
                loaded_names.push_back(loaded_plugin);
                id = 0;
            }
            dbus_message_append_args(reply.get(), DBUS_TYPE_INT32, &id, DBUS_TYPE_INVALID);
            return reply;
        }
        if (std::strcmp(member, "unloadScript") == 0) {
            if (first && loaded_plugin == first) loaded_plugin.clear();
            unloaded_names.emplace_back(first ? first : "");
            ++unloads;
            MessageHandle reply = returning(call);
            dbus_bool_t done = TRUE;
            dbus_message_append_args(reply.get(), DBUS_TYPE_BOOLEAN, &done, DBUS_TYPE_INVALID);
            return reply;
        }
        if (std::strcmp(member, "run") == 0) {
            // KWin 5 exports the script as /0; KWin 6's path is no object.
            if (std::strcmp(dbus_message_get_path(call), "/0") != 0)
                return MessageHandle(dbus_message_new_error(call, DBUS_ERROR_UNKNOWN_OBJECT, "no such object"));
            if (!numbered_like_another && !silent)
                send_report(connection, foveal, pid, "org.gnome.TextEditor", title.c_str(), "{uuid-1}");
            return returning(call);
        }
        if (std::strcmp(member, "start") == 0) {
            ++starts;
            if (!silent) send_report(connection, foveal, pid, "org.gnome.TextEditor", title.c_str(), "{uuid-1}");
            return returning(call);
        }
        if (dbus_message_get_no_reply(call)) return nullptr;
        return MessageHandle(dbus_message_new_error(call, DBUS_ERROR_UNKNOWN_METHOD, "no such method"));
    }
};

class CompositorServices : public ::testing::Test {
protected:
    void SetUp() override {
        if (bus_.address().empty()) GTEST_SKIP() << "no dbus-daemon here";
        bus_address = bus_.address();
    }
    void TearDown() override { bus_address.clear(); }
    // KWin under its own name on the bus, answering as `state` says.
    StandIn serve_kwin(KWinStandIn& state) {
        return StandIn(bus_.connect({"org.kde.KWin"}), [&state](DBusConnection* connection, DBusMessage* call) {
            return state.answer(connection, call);
        });
    }
    linux_test::PrivateBus bus_;
};

TEST_F(CompositorServices, KWinReportsFromItsOwnConnectionAloneAreTheFrontWindow) {
    KWinStandIn kwin_state;
    StandIn kwin = serve_kwin(kwin_state);
    BusLink session(test_bus_address);
    {
        KWinFocus focus(session, getpid());
        auto answer = focus.front();
        ASSERT_TRUE(answer);
        ASSERT_TRUE(answer->answered);
        ASSERT_TRUE(answer->window);
        EXPECT_EQ(answer->window->pid, 4242);
        EXPECT_EQ(answer->window->app_id, "org.gnome.TextEditor");
        EXPECT_EQ(answer->window->title, "notes.txt - Text Editor");
        EXPECT_EQ(answer->window->id, common::stable_hash("{uuid-1}"));
        {
            std::lock_guard lock(kwin_state.mutex);
            // The script names the connection it calls back, and lies in this
            // process's memory, not on disk.
            EXPECT_NE(kwin_state.script.find(dbus_bus_get_unique_name(session.connection())), std::string::npos);
            EXPECT_NE(kwin_state.script.find("clientActivated"), std::string::npos);
            EXPECT_NE(kwin_state.script.find("windowActivated"), std::string::npos);
        }

        // A switch that KWin reports before it answers the next request's
        // round trip is in that request's answer.
        send_report(kwin.connection(), kwin_state.foveal, 5151, "org.xfce.mousepad", "Mousepad", "{uuid-2}");
        answer = focus.front();
        ASSERT_TRUE(answer && answer->window);
        EXPECT_EQ(answer->window->pid, 5151);

        // Another client calling the same method is refused and changes
        // nothing.
        const auto rogue = bus_.connect();
        ASSERT_TRUE(rogue);
        MessageHandle call(dbus_message_new_method_call(kwin_state.foveal.c_str(), kwin_report_path,
                                                        kwin_report_interface, kwin_report_method));
        dbus_int32_t pid = 6666, serial = 9;
        const char* text = "Online banking";
        dbus_message_append_args(call.get(), DBUS_TYPE_INT32, &pid, DBUS_TYPE_STRING, &text, DBUS_TYPE_STRING, &text,
                                 DBUS_TYPE_STRING, &text, DBUS_TYPE_STRING, &text, DBUS_TYPE_INT32, &serial,
                                 DBUS_TYPE_INVALID);
        DBusPendingCall* pending = nullptr;
        ASSERT_TRUE(dbus_connection_send_with_reply(rogue.get(), call.get(), &pending, 2000));
        answer = focus.front();
        ASSERT_TRUE(answer && answer->window);
        EXPECT_EQ(answer->window->pid, 5151);
        dbus_pending_call_block(pending);
        MessageHandle refusal(dbus_pending_call_steal_reply(pending));
        dbus_pending_call_unref(pending);
        ASSERT_TRUE(refusal);
        EXPECT_STREQ(dbus_message_get_error_name(refusal.get()), DBUS_ERROR_ACCESS_DENIED);

        // A script unloaded behind foveal's back is loaded again.
        {
            std::lock_guard lock(kwin_state.mutex);
            kwin_state.loaded_plugin.clear();
            kwin_state.pid = 7373;
        }
        answer = focus.front();
        ASSERT_TRUE(answer && answer->window);
        EXPECT_EQ(answer->window->pid, 7373);
        std::lock_guard lock(kwin_state.mutex);
        EXPECT_EQ(kwin_state.loads, 2);
    }
    // foveal unloads its script when it ends.
    for (int i = 0; i < 200; ++i) {
        {
            std::lock_guard lock(kwin_state.mutex);
            if (kwin_state.loaded_plugin.empty() && kwin_state.unloads > 0) break;
        }
        usleep(5000);
    }
    std::lock_guard lock(kwin_state.mutex);
    EXPECT_TRUE(kwin_state.loaded_plugin.empty());
}

// A text of the length a window's title is kept to, and three-byte
// characters past it: the limit falls inside one.
std::string past_the_title_limit() {
    std::string text(compositor_title_limit - 1, 'a');
    while (text.size() < 8 * 1024 * 1024) text += "€";
    return text;
}

// What KWin's connection reports (any client's script can report from it)
// is kept as accessible names are: a title to 64 KiB, the other texts to
// 16 KiB, each cut on a whole character.
TEST_F(CompositorServices, WhatKWinReportsIsKeptToTheNamesLimits) {
    KWinStandIn kwin_state;
    StandIn kwin = serve_kwin(kwin_state);
    BusLink session(test_bus_address);
    KWinFocus focus(session, getpid());
    ASSERT_TRUE(focus.front());
    const std::string huge = past_the_title_limit();
    std::string foveal;
    {
        std::lock_guard lock(kwin_state.mutex);
        foveal = kwin_state.foveal;
    }
    send_report(kwin.connection(), foveal, 5151, huge.c_str(), huge.c_str(), "{uuid-2}");
    // The limits are what is checked here, not how soon: on a busy machine
    // a report of 24 MB on its way through the bus can outlast one request's
    // round trip to KWin, and that request rightly names nothing.
    auto answer = focus.front();
    for (int request = 0; request < 20 && answer && !answer->answered; ++request) answer = focus.front();
    ASSERT_TRUE(answer && answer->window);
    EXPECT_EQ(answer->window->title, huge.substr(0, compositor_title_limit - 1));
    EXPECT_EQ(answer->window->app_id, huge.substr(0, compositor_name_limit));
    EXPECT_EQ(answer->window->wm_class, huge.substr(0, compositor_name_limit));
}

TEST_F(CompositorServices, AScriptKWinNumberedLikeOneItHoldsIsRunByStart) {
    KWinStandIn kwin_state;
    kwin_state.numbered_like_another = true;
    StandIn kwin = serve_kwin(kwin_state);
    BusLink session(test_bus_address);
    KWinFocus focus(session, getpid());
    const auto answer = focus.front();
    ASSERT_TRUE(answer && answer->answered && answer->window);
    EXPECT_EQ(answer->window->pid, 4242);
    std::lock_guard lock(kwin_state.mutex);
    EXPECT_EQ(kwin_state.starts, 1);
    // The script knows its own name, to unload itself once foveal is gone.
    EXPECT_NE(kwin_state.script.find('"' + kwin_state.loaded_plugin + '"'), std::string::npos);
    EXPECT_NE(kwin_state.script.find("NameHasOwner"), std::string::npos);
}

TEST_F(CompositorServices, UntilItsScriptReportsNothingIsInFront) {
    KWinStandIn kwin_state;
    kwin_state.silent = true;
    StandIn kwin = serve_kwin(kwin_state);
    BusLink session(test_bus_address);
    KWinFocus focus(session, getpid());
    // KWin is the compositor and took the script: its word, not the
    // accessibility bus's, is awaited, and meanwhile nothing is in front.
    for (int i = 0; i < 3; ++i) {
        const auto answer = focus.front();
        ASSERT_TRUE(answer);
        EXPECT_FALSE(answer->answered);
        EXPECT_FALSE(answer->window);
    }
    std::string foveal;
    {
        std::lock_guard lock(kwin_state.mutex);
        EXPECT_EQ(kwin_state.loads, 1);
        foveal = kwin_state.foveal;
    }
    send_report(kwin.connection(), foveal, 5151, "org.xfce.mousepad", "Mousepad", "{uuid-2}");
    const auto answer = focus.front();
    ASSERT_TRUE(answer && answer->answered && answer->window);
    EXPECT_EQ(answer->window->pid, 5151);
}

// Another client that loaded scripts under the names foveal would take (a
// name made of foveal's connection name could be foreseen) neither keeps
// foveal's script out of KWin nor has its own scripts unloaded by foveal.
TEST_F(CompositorServices, ScriptNamesCannotBeForeseenAndOthersScriptsAreLeftAlone) {
    KWinStandIn kwin_state;
    StandIn kwin = serve_kwin(kwin_state);
    BusLink session(test_bus_address);
    ASSERT_TRUE(session.connected());
    std::string unique = dbus_bus_get_unique_name(session.connection());
    std::string digits;
    for (const char c : unique)
        if (c != ':') digits.push_back(c == '.' ? '_' : c);
    {
        std::lock_guard lock(kwin_state.mutex);
        for (const std::string suffix : {"", "-2", "-3", "-4"})
            kwin_state.held_by_others.insert("foveal-focus-" + digits + suffix);
    }
    std::vector<std::string> names;
    for (int run = 0; run < 2; ++run) {
        KWinFocus focus(session, getpid());
        const auto answer = focus.front();
        ASSERT_TRUE(answer && answer->answered && answer->window) << "run " << run;
        EXPECT_EQ(answer->window->pid, 4242);
        std::lock_guard lock(kwin_state.mutex);
        names.push_back(kwin_state.loaded_plugin);
    }
    EXPECT_NE(names[0], names[1]);
    for (const std::string& name : names) {
        EXPECT_TRUE(name.starts_with("foveal-focus-")) << name;
        EXPECT_EQ(name.find(digits), std::string::npos) << name;
    }
    // Each unloads its own script as it ends, and nothing else.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
        {
            std::lock_guard lock(kwin_state.mutex);
            if (kwin_state.unloaded_names.size() >= 2 || std::chrono::steady_clock::now() > until) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::lock_guard lock(kwin_state.mutex);
    for (const std::string& unloaded : kwin_state.unloaded_names)
        EXPECT_FALSE(kwin_state.held_by_others.count(unloaded)) << "unloaded another client's " << unloaded;
    EXPECT_EQ(kwin_state.unloaded_names, names);
}

// While KWin runs this desktop, its word alone names the window: a KWin
// that takes no script of foveal's (or cannot be asked) leaves nothing in
// front, rather than the accessibility bus's reading, which any client can
// feed a frame of its own. No script of another client's is unloaded.
TEST_F(CompositorServices, AKWinThatTakesNoScriptNamesNoWindow) {
    KWinStandIn kwin_state;
    kwin_state.refuse_loads = true;
    StandIn kwin = serve_kwin(kwin_state);
    BusLink session(test_bus_address);
    {
        KWinFocus focus(session, getpid());
        for (int i = 0; i < 3; ++i) {
            const auto answer = focus.front();
            ASSERT_TRUE(answer) << "request " << i << ": the accessibility bus would decide";
            EXPECT_FALSE(answer->answered);
            EXPECT_FALSE(answer->window);
        }
    }
    usleep(100 * 1000);
    std::lock_guard lock(kwin_state.mutex);
    EXPECT_EQ(kwin_state.loads, 1);
    EXPECT_TRUE(kwin_state.unloaded_names.empty());
}

TEST_F(CompositorServices, AKWinNameOwnedByAnotherProcessIsNoSource) {
    KWinStandIn kwin_state;
    StandIn kwin = serve_kwin(kwin_state);
    BusLink session(test_bus_address);
    // The compositor is another process than the one that owns the name.
    KWinFocus focus(session, getpid() + 1);
    EXPECT_FALSE(focus.front());
    std::lock_guard lock(kwin_state.mutex);
    EXPECT_EQ(kwin_state.loads, 0);
}

TEST_F(CompositorServices, NoKWinOnTheBusIsNoSource) {
    BusLink session(test_bus_address);
    KWinFocus focus(session, getpid());
    EXPECT_FALSE(focus.front());
}

// GNOME Shell with foveal's extension: FocusedWindow's dictionary.
MessageHandle focused_window_reply(DBusMessage* call, bool empty, const char* title_text = nullptr) {
    MessageHandle reply = returning(call);
    DBusMessageIter arguments, entries;
    dbus_message_iter_init_append(reply.get(), &arguments);
    dbus_message_iter_open_container(&arguments, DBUS_TYPE_ARRAY, "{sv}", &entries);
    const auto add = [&](const char* key, int type, const char* signature, const void* value) {
        DBusMessageIter entry, boxed;
        dbus_message_iter_open_container(&entries, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
        dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &key);
        dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, signature, &boxed);
        dbus_message_iter_append_basic(&boxed, type, value);
        dbus_message_iter_close_container(&entry, &boxed);
        dbus_message_iter_close_container(&entries, &entry);
    };
    if (!empty) {
        const dbus_uint32_t pid = 4242;
        const dbus_uint64_t id = 77, serial = 3;
        const char* app_id = "org.gnome.TextEditor.desktop";
        const char* wm_class = "gnome-text-editor";
        const char* title = title_text ? title_text : "notes.txt - Text Editor";
        add("pid", DBUS_TYPE_UINT32, "u", &pid);
        add("app-id", DBUS_TYPE_STRING, "s", &app_id);
        add("wm-class", DBUS_TYPE_STRING, "s", &wm_class);
        add("title", DBUS_TYPE_STRING, "s", &title);
        add("id", DBUS_TYPE_UINT64, "t", &id);
        add("serial", DBUS_TYPE_UINT64, "t", &serial);
    }
    dbus_message_iter_close_container(&arguments, &entries);
    return reply;
}

TEST_F(CompositorServices, GnomeShellsExtensionNamesTheFocusedWindow) {
    std::atomic<bool> empty{false};
    std::atomic<bool> extension{true};
    std::atomic<bool> huge_title{false};
    const std::string huge = past_the_title_limit();
    StandIn shell(bus_.connect({"org.gnome.Shell"}), [&](DBusConnection*, DBusMessage* call) {
        if (!extension || !dbus_message_is_method_call(call, foveal_extension_interface, "FocusedWindow") ||
            std::strcmp(dbus_message_get_path(call), foveal_extension_path) != 0)
            return MessageHandle(dbus_message_new_error(call, DBUS_ERROR_UNKNOWN_METHOD, "no such method"));
        return focused_window_reply(call, empty, huge_title ? huge.c_str() : nullptr);
    });
    BusLink session(test_bus_address);
    GnomeShellFocus focus(session, getpid());
    auto answer = focus.front();
    ASSERT_TRUE(answer && answer->answered && answer->window);
    EXPECT_EQ(*answer->window,
              (CompositorWindow{4242, "org.gnome.TextEditor", "gnome-text-editor", "notes.txt - Text Editor", 77}));
    // No window has the focus: an answer, with no window.
    empty = true;
    answer = focus.front();
    ASSERT_TRUE(answer && answer->answered);
    EXPECT_FALSE(answer->window);

    // A title is kept to 64 KiB, cut on a whole character. (An 8 MB reply
    // can outlast one request's round trip on a busy machine: that request
    // rightly names nothing, and the next is asked.)
    empty = false;
    huge_title = true;
    answer = focus.front();
    for (int request = 0; request < 20 && answer && !answer->answered; ++request) answer = focus.front();
    ASSERT_TRUE(answer && answer->window);
    EXPECT_EQ(answer->window->title, huge.substr(0, compositor_title_limit - 1));

    // A shell without the extension is no source: GNOME goes by the
    // accessibility bus alone.
    extension = false;
    GnomeShellFocus without(session, getpid());
    EXPECT_FALSE(without.front());
    // Nor is a service of that name run by another process than the
    // compositor.
    extension = true;
    GnomeShellFocus impostor(session, getpid() + 1);
    EXPECT_FALSE(impostor.front());
}

// Another process on the bus, forked before the test starts any thread:
// told to, it takes org.gnome.Shell from the shell (which allows that, as
// GNOME Shell does) and refuses every call made to it.
class RogueShell {
public:
    explicit RogueShell(const std::string& address) {
        if (pipe(go_) != 0 || pipe(ready_) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(go_[1]);
            close(ready_[0]);
            serve(address);
            _exit(0);
        }
        close(go_[0]);
        close(ready_[1]);
    }
    ~RogueShell() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        close(go_[1]);
        close(ready_[0]);
    }
    // True once it owns the name.
    bool take_the_name() {
        char byte = 'g';
        if (pid_ <= 0 || write(go_[1], &byte, 1) != 1) return false;
        return read(ready_[0], &byte, 1) == 1 && byte == 'y';
    }

private:
    void serve(const std::string& address) {
        char byte = 0;
        if (read(go_[0], &byte, 1) != 1) return;
        DBusConnection* connection = dbus_connection_open_private(address.c_str(), nullptr);
        const bool owner = connection && dbus_bus_register(connection, nullptr) &&
                           dbus_bus_request_name(connection, "org.gnome.Shell", DBUS_NAME_FLAG_REPLACE_EXISTING,
                                                 nullptr) == DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER;
        byte = owner ? 'y' : 'n';
        if (write(ready_[1], &byte, 1) != 1 || !owner) return;
        for (;;) {
            dbus_connection_read_write(connection, 100);
            while (DBusMessage* call = dbus_connection_pop_message(connection)) {
                if (dbus_message_get_type(call) == DBUS_MESSAGE_TYPE_METHOD_CALL && !dbus_message_get_no_reply(call)) {
                    DBusMessage* error = dbus_message_new_error(call, DBUS_ERROR_UNKNOWN_METHOD, "no such method");
                    dbus_connection_send(connection, error, nullptr);
                    dbus_message_unref(error);
                }
                dbus_message_unref(call);
            }
        }
    }

    pid_t pid_ = -1;
    int go_[2] = {-1, -1};
    int ready_[2] = {-1, -1};
};

// foveal asks the shell's own connection, found by its process among those
// queued for the shell's names: a client of another process that takes
// org.gnome.Shell (before foveal starts or while it runs) is never asked.
TEST_F(CompositorServices, TheShellIsAskedOnItsOwnConnectionWhoeverHoldsItsName) {
    RogueShell rogue(bus_.address());
    auto connection = bus_.connect();
    ASSERT_TRUE(connection);
    ASSERT_EQ(dbus_bus_request_name(connection.get(), "org.gnome.Shell", DBUS_NAME_FLAG_ALLOW_REPLACEMENT, nullptr),
              DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER);
    std::atomic<int> calls{0};
    StandIn shell(std::move(connection), [&](DBusConnection*, DBusMessage* call) {
        ++calls;
        return focused_window_reply(call, false);
    });
    BusLink session(test_bus_address);
    // The shell's answer; one request's 100 ms can run out on a busy
    // machine, which names nothing (and is asked again here), but never
    // another client's answer.
    const auto shells_answer = [](GnomeShellFocus& focus) {
        auto answer = focus.front();
        for (int request = 0; request < 20 && answer && !answer->answered; ++request) answer = focus.front();
        return answer;
    };
    GnomeShellFocus running(session, getpid());
    auto answer = shells_answer(running);
    ASSERT_TRUE(answer && answer->window);
    EXPECT_EQ(answer->window->pid, 4242);

    ASSERT_TRUE(rogue.take_the_name());
    for (int i = 0; i < 3; ++i) {
        answer = shells_answer(running);
        ASSERT_TRUE(answer && answer->answered && answer->window) << "while the rogue holds the name, request " << i;
        EXPECT_EQ(answer->window->pid, 4242);
    }
    // A foveal started while the rogue holds it finds the shell all the same.
    GnomeShellFocus started(session, getpid());
    answer = shells_answer(started);
    ASSERT_TRUE(answer && answer->answered && answer->window) << "started while the rogue holds the name";
    EXPECT_EQ(answer->window->pid, 4242);
    EXPECT_GE(calls, 5);
}

// KWin's round trip (isScriptLoaded) goes out at ask(), and front() awaits
// that one instead of sending its own.
TEST_F(CompositorServices, KWinIsAskedAheadAndFrontTakesThatAnswer) {
    KWinStandIn kwin_state;
    StandIn kwin = serve_kwin(kwin_state);
    BusLink session(test_bus_address);
    KWinFocus focus(session, getpid());
    ASSERT_TRUE(focus.front());
    const auto asked = [&] {
        std::lock_guard lock(kwin_state.mutex);
        return kwin_state.loaded_asked;
    };
    const auto await_asked = [&](int count) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (asked() < count && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return asked();
    };
    const int before = asked();

    focus.ask();
    ASSERT_EQ(await_asked(before + 1), before + 1) << "ask() did not send the round trip";
    auto answer = focus.front();
    ASSERT_TRUE(answer && answer->answered && answer->window);
    EXPECT_EQ(answer->window->pid, 4242);
    EXPECT_EQ(asked(), before + 1);

    // One nobody awaited is dropped by the next ask().
    focus.ask();
    focus.ask();
    answer = focus.front();
    ASSERT_TRUE(answer && answer->answered && answer->window);
    EXPECT_EQ(await_asked(before + 3), before + 3);
}

// ask() sends the call at once (it goes out beside the lock's round trip)
// and the next front() takes its answer instead of asking again; a call that
// no front() took is dropped by the next ask(), not taken for a later answer.
TEST_F(CompositorServices, TheShellIsAskedAheadAndFrontTakesThatAnswer) {
    std::atomic<bool> empty{false};
    std::atomic<int> calls{0};
    StandIn shell(bus_.connect({"org.gnome.Shell"}), [&](DBusConnection*, DBusMessage* call) {
        // Counted once the answer is made: what the test changes next is
        // for the next call.
        auto reply = focused_window_reply(call, empty);
        ++calls;
        return reply;
    });
    BusLink session(test_bus_address);
    GnomeShellFocus focus(session, getpid());
    ASSERT_TRUE(focus.front());
    const auto await_calls = [&](int count) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (calls < count && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return calls.load();
    };

    focus.ask();
    ASSERT_EQ(await_calls(2), 2) << "ask() did not send the call";
    // The shell's focus moves after it answered: front() gives the answer
    // to the call already sent, and sends none.
    empty = true;
    auto answer = focus.front();
    ASSERT_TRUE(answer && answer->answered && answer->window);
    EXPECT_EQ(answer->window->pid, 4242);
    EXPECT_EQ(calls, 2);
    answer = focus.front();
    ASSERT_TRUE(answer && answer->answered);
    EXPECT_FALSE(answer->window);
    EXPECT_EQ(calls, 3);

    // A request that ended before the window was read left its call: the
    // next request's ask() sends a new one, and that one's answer counts.
    focus.ask();
    ASSERT_EQ(await_calls(4), 4);
    empty = false;
    focus.ask();
    ASSERT_EQ(await_calls(5), 5);
    answer = focus.front();
    ASSERT_TRUE(answer && answer->window);
    EXPECT_EQ(calls, 5);
}

}  // namespace
}  // namespace foveal::platform::linux_desktop
