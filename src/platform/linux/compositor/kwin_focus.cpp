#include "platform/linux/compositor/kwin_focus.h"

#include <cstdio>
#include <cstring>
#include <random>
#include <thread>

#include <malloc.h>
#include <sys/random.h>

#include "common/stable_hash.h"
#include "common/utf.h"

namespace foveal::platform::linux_desktop {
namespace {

constexpr const char* kwin_service = "org.kde.KWin";
constexpr const char* scripting_path = "/Scripting";
constexpr const char* scripting_interface = "org.kde.kwin.Scripting";
// KWin not there, or not the compositor: not asked again for this long. A
// script that would not run on this KWin: not loaded again for longer.
constexpr auto absent_recheck = std::chrono::seconds(5);
constexpr auto failed_load_recheck = std::chrono::seconds(30);
// A script KWin took but has not run: nothing is in front until it reports,
// and a KWin silent this long is taken for one that will not run it.
constexpr auto silence_limit = std::chrono::seconds(10);

// A name no other client can foresee: one it could take first would make
// KWin refuse foveal's script, and one it learns while foveal runs is still
// only that script's. Each script loaded gets one of its own (KWin refuses a
// name it still holds, and an unloaded script goes only once KWin gets round
// to it).
std::string unforeseeable_plugin_name() {
    std::uint64_t random = 0;
    if (getrandom(&random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
        std::random_device device;
        random = (static_cast<std::uint64_t>(device()) << 32) ^ device();
    }
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(random));
    return std::string("foveal-focus-") + hex;
}

// Kept to `limit` bytes: a script of any client's can report what it likes
// from KWin's own connection. `cut` is set when the text was longer.
std::optional<std::string> text_argument(DBusMessageIter* argument, std::size_t limit, bool& cut) {
    if (dbus_message_iter_get_arg_type(argument) != DBUS_TYPE_STRING) return std::nullopt;
    const char* text = nullptr;
    dbus_message_iter_get_basic(argument, &text);
    if (text && strnlen(text, limit + 1) > limit) cut = true;
    return std::string(common::whole_character_prefix(text, limit));
}

// The report's window: nothing when it names none, or when it is not one
// (`valid` is then false).
std::optional<CompositorWindow> reported_window(DBusMessage* message, bool& valid, bool& cut) {
    valid = false;
    DBusMessageIter argument;
    if (!dbus_message_iter_init(message, &argument)) return std::nullopt;
    const auto pid = number_argument(&argument);
    // The desktop file name, the resource class, the caption, the internal id.
    constexpr std::size_t limits[] = {compositor_name_limit, compositor_name_limit, compositor_title_limit,
                                      compositor_name_limit};
    std::optional<std::string> texts[4];
    for (std::size_t i = 0; i < 4; ++i) {
        if (!dbus_message_iter_next(&argument) || !(texts[i] = text_argument(&argument, limits[i], cut)))
            return std::nullopt;
    }
    if (!pid || *pid < 0 || *pid > INT32_MAX) return std::nullopt;
    valid = true;
    if (*pid == 0) return std::nullopt;
    CompositorWindow window;
    window.pid = static_cast<std::int32_t>(*pid);
    window.app_id = *texts[0];
    window.wm_class = *texts[1];
    window.title = *texts[2];
    window.id = common::stable_hash(*texts[3]);
    return window;
}

void answer(DBusConnection* connection, DBusMessage* call, const char* error) {
    if (dbus_message_get_no_reply(call)) return;
    MessageHandle reply(error ? dbus_message_new_error(call, error, "reports are taken from KWin alone")
                              : dbus_message_new_method_return(call));
    if (reply) dbus_connection_send(connection, reply.get(), nullptr);
}

}  // namespace

KWinFocus::KWinFocus(BusLink& session, std::optional<std::int32_t> compositor_pid)
    : session_(session), owner_check_(compositor_pid) {}

KWinFocus::~KWinFocus() {
    unload();
    if (prepared_connection_ != 0 && session_.connection())
        dbus_connection_unregister_object_path(session_.connection(), kwin_report_path);
}

void KWinFocus::unload() {
    DBusConnection* connection = session_.connection();
    // A name foveal did not get is another client's script.
    if (kwin_.empty() || !holds_script_ || !connection || !dbus_connection_get_is_connected(connection)) return;
    MessageHandle call = call_message({kwin_service, scripting_path, scripting_interface, "unloadScript", {plugin_}});
    if (!call) return;
    dbus_message_set_no_reply(call.get(), TRUE);
    dbus_connection_send(connection, call.get(), nullptr);
    dbus_connection_flush(connection);
    kwin_.clear();
    trusted_sender_.clear();
    holds_script_ = false;
}

bool KWinFocus::prepared() {
    if (!session_.connected()) return false;
    if (prepared_connection_ == session_.connections()) return true;
    // A new connection: the script of the last one calls a name that is gone.
    static const DBusObjectPathVTable table{nullptr, &KWinFocus::on_message, nullptr, nullptr, nullptr, nullptr};
    if (!dbus_connection_register_object_path(session_.connection(), kwin_report_path, &table, this)) return false;
    prepared_connection_ = session_.connections();
    stale_plugin_ = kwin_.empty() || !holds_script_ ? std::string() : plugin_;
    holds_script_ = false;
    plugin_ = unforeseeable_plugin_name();
    kwin_.clear();
    trusted_sender_.clear();
    focused_.reset();
    reported_ = false;
    owner_check_.forget();
    absent_until_.reset();
    load_again_after_.reset();
    return true;
}

void KWinFocus::ask() {
    if (trim_pending_) {
        malloc_trim(0);
        trim_pending_ = false;
    }
    sent_.reset();
    if (!prepared()) return;
    if (absent_until_ && std::chrono::steady_clock::now() < *absent_until_) return;
    absent_until_.reset();
    sent_ = std::make_unique<PendingCall>(
        session_, Call{kwin_service, scripting_path, scripting_interface, "isScriptLoaded", {plugin_}},
        kwin_answer_limit_ms);
}

std::optional<CompositorAnswer> KWinFocus::front() {
    const auto call = sent_or_asked(sent_, session_, [this] { ask(); });
    if (!call) return std::nullopt;
    const auto now = std::chrono::steady_clock::now();
    const Outcome& outcome = call->outcome();
    if (outcome.timed_out) return CompositorAnswer{};
    const auto loaded = boolean_in(outcome.reply.get());
    const std::string sender = outcome.sender();
    // No owner of KWin's name (the bus itself refused the call), or one that
    // is not the compositor: KWin is no source here.
    if ((!loaded && sender == DBUS_SERVICE_DBUS) ||
        !owner_check_.is_compositor(session_, sender, call->deadline().left_ms(0, session_call_timeout_ms))) {
        absent_until_ = now + absent_recheck;
        return std::nullopt;
    }
    // From here KWin runs this desktop: its word or none, never the
    // accessibility bus's (any client can make a frame of its own say
    // ACTIVE there).
    if (!loaded || (load_again_after_ && now < *load_again_after_)) return CompositorAnswer{};
    load_again_after_.reset();
    if ((sender != kwin_ || !*loaded) && !load(sender, session_.within(kwin_load_limit_ms))) {
        load_again_after_ = now + failed_load_recheck;
        return CompositorAnswer{};
    }
    if (reported_) return CompositorAnswer{true, focused_};
    // Until its script reports, KWin's word is not in: nothing is in front.
    if (now - loaded_at_ < silence_limit) return CompositorAnswer{};
    unload();
    load_again_after_ = now + failed_load_recheck;
    return CompositorAnswer{};
}

bool KWinFocus::load(const std::string& kwin, common::Deadline deadline) {
    // An earlier try's script, should one be left, and the last connection's,
    // which calls a name that is gone: each name is loaded once, and only
    // the scripts KWin took from foveal are unloaded.
    const std::string earlier = holds_script_ ? plugin_ : std::string();
    const char* unique = dbus_bus_get_unique_name(session_.connection());
    plugin_ = unforeseeable_plugin_name();
    holds_script_ = false;
    kwin_ = kwin;
    trusted_sender_ = kwin;
    focused_.reset();
    reported_ = false;
    loaded_at_ = std::chrono::steady_clock::now();
    const auto path = script_.hold(kwin_focus_script(unique ? unique : "", plugin_));
    if (!path) return false;
    CallBatch loading;
    for (const std::string& name : {earlier, stale_plugin_}) {
        if (!name.empty())
            session_.call(loading, {kwin_service, scripting_path, scripting_interface, "unloadScript", {name}},
                          deadline.left_ms(0, session_call_timeout_ms));
    }
    stale_plugin_.clear();
    const std::size_t loaded =
        session_.call(loading, {kwin_service, scripting_path, scripting_interface, "loadScript", {*path, plugin_}},
                      deadline.left_ms(0, session_call_timeout_ms));
    loading.wait();
    const auto id = integer_in(loading.outcome(loaded).reply.get());
    if (!id || *id < 0) return false;
    holds_script_ = true;
    // KWin 6 exports a script as /Scripting/ScriptN, KWin 5 as /N.
    const std::string number = std::to_string(*id);
    std::string paths[] = {"/Scripting/Script", "/"};
    for (std::string& path : paths) path.append(number);
    CallBatch running;
    for (const std::string& object : paths)
        session_.call(running, {kwin_service, object, "org.kde.kwin.Script", "run"},
                      deadline.left_ms(0, session_call_timeout_ms));
    running.wait();
    // KWin answers run only once the script ran, after its first report. No
    // report yet: the number was one KWin still held for another script
    // (KWin numbers a new script by how many it holds, so once one below
    // the top was unloaded, the next one gets a number in use, and no object
    // of its own), and run went to that one. start() runs every script KWin
    // holds that is not running, this one too.
    if (!reported_) {
        CallBatch starting;
        session_.call(starting, {kwin_service, scripting_path, scripting_interface, "start"},
                      deadline.left_ms(0, session_call_timeout_ms));
        starting.wait();
    }
    // KWin reads the script on a thread and runs it later: its first report
    // is awaited with round trips, which bring in what came before.
    while (!reported_ && !deadline.passed()) {
        CallBatch trip;
        const std::size_t asked =
            session_.call(trip, {kwin_service, scripting_path, scripting_interface, "isScriptLoaded", {plugin_}},
                          deadline.left_ms(0, session_call_timeout_ms));
        trip.wait();
        if (reported_) break;
        // Gone: KWin could not read it (it drops a script it cannot open).
        if (const auto held = boolean_in(trip.outcome(asked).reply.get()); held && !*held) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

DBusHandlerResult KWinFocus::on_message(DBusConnection* connection, DBusMessage* message, void* data) {
    if (!dbus_message_is_method_call(message, kwin_report_interface, kwin_report_method))
        return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
    static_cast<KWinFocus*>(data)->take_report(connection, message);
    return DBUS_HANDLER_RESULT_HANDLED;
}

void KWinFocus::take_report(DBusConnection* connection, DBusMessage* message) {
    const char* sender = dbus_message_get_sender(message);
    if (!sender || trusted_sender_.empty() || trusted_sender_ != sender) {
        answer(connection, message, DBUS_ERROR_ACCESS_DENIED);
        return;
    }
    bool valid = false;
    bool cut = false;
    auto window = reported_window(message, valid, cut);
    // The message held texts past the limits (a script may report
    // megabytes): what the bus library took it in with is handed back to
    // the system at the next request, not kept for good.
    if (cut) trim_pending_ = true;
    // A report that is no report names no window: nothing is taken on trust.
    focused_ = valid ? std::move(window) : std::nullopt;
    reported_ = true;
    answer(connection, message, valid ? nullptr : DBUS_ERROR_INVALID_ARGS);
}

}  // namespace foveal::platform::linux_desktop
