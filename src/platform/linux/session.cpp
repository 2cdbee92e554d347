#include "platform/linux/session.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <vector>

#include <unistd.h>

namespace glance::platform::linux_desktop {
namespace {

constexpr const char* a11y_service = "org.a11y.Bus";
constexpr const char* a11y_path = "/org/a11y/bus";
// The one context that connection attempts and batches of calls complete
// in, kept for the process's life. An attempt or a batch given up on still
// completes here later, and its socket, thread and state are freed when the
// context next runs; a context of its own, never run again, would hold them
// for good.
GMainContext* bus_context() {
    static GMainContext* const context = g_main_context_new();
    return context;
}

// Lets what was given up on finish and be freed, without waiting.
void release_given_up_work() {
    while (g_main_context_iteration(bus_context(), FALSE)) {
    }
}

// The state of one connection attempt, shared by the caller and the
// completion callback; whichever of the two is last frees it.
struct PendingConnection {
    GDBusConnection* connection = nullptr;
    bool finished = false;
    bool abandoned = false;
};

void connection_made(GObject*, GAsyncResult* result, gpointer data) {
    auto* pending = static_cast<PendingConnection*>(data);
    pending->connection = g_dbus_connection_new_for_address_finish(result, nullptr);
    pending->finished = true;
    if (pending->abandoned) {
        if (pending->connection) g_object_unref(pending->connection);
        delete pending;
    }
}

// Runs the context until `done()` or the time is up.
template <typename Done>
void iterate_until(GMainContext* context, Done done, gint64 deadline_us) {
    while (!done()) {
        const gint64 left_us = deadline_us - g_get_monotonic_time();
        if (left_us <= 0) return;
        GSource* timer = g_timeout_source_new(static_cast<guint>(left_us / 1000 + 1));
        g_source_set_callback(timer, [](gpointer) { return G_SOURCE_REMOVE; }, nullptr, nullptr);
        g_source_attach(timer, context);
        g_main_context_iteration(context, TRUE);
        g_source_destroy(timer);
        g_source_unref(timer);
    }
}

// Connects to the bus at `address`, giving up after `timeout_ms`: the
// handshake with a bus that does not answer must not hold up a request.
GDBusConnection* connect_within_timeout(const std::string& address, int timeout_ms) {
    release_given_up_work();
    GMainContext* context = bus_context();
    const GObjectHandle<GCancellable> cancellable = adopt(g_cancellable_new());
    auto* pending = new PendingConnection;
    g_main_context_push_thread_default(context);
    const auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                         G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
    g_dbus_connection_new_for_address(address.c_str(), flags, nullptr, cancellable.get(), connection_made, pending);
    const auto finished = [pending] { return pending->finished; };
    iterate_until(context, finished, g_get_monotonic_time() + gint64{timeout_ms} * 1000);
    g_main_context_pop_thread_default(context);
    if (!pending->finished) {
        // Its completion frees it, whenever it comes.
        pending->abandoned = true;
        g_cancellable_cancel(cancellable.get());
        return nullptr;
    }
    GDBusConnection* connection = pending->connection;
    delete pending;
    return connection;
}

// Calls made together, shared by the caller and their completion callbacks;
// whichever is last frees it.
struct PendingCalls {
    explicit PendingCalls(std::size_t count) : outcomes(count) {}
    std::vector<BusLink::Outcome> outcomes;
    std::size_t outstanding = 0;
    bool abandoned = false;
};

struct CallSlot {
    PendingCalls* calls;
    std::size_t index;
};

void call_done(GObject* source, GAsyncResult* result, gpointer data) {
    const std::unique_ptr<CallSlot> slot(static_cast<CallSlot*>(data));
    PendingCalls* calls = slot->calls;
    ErrorSlot error;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, error.out());
    auto& outcome = calls->outcomes[slot->index];
    outcome.reply = GVariantHandle(reply);
    outcome.timed_out = !reply && error.matches(G_IO_ERROR, G_IO_ERROR_TIMED_OUT);
    if (--calls->outstanding == 0 && calls->abandoned) delete calls;
}

}  // namespace

std::optional<std::string> session_bus_address() {
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) return std::string(address);
    // g_get_user_runtime_dir falls back to a cache folder when the runtime
    // folder is not set; only the real one holds the user's bus.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime) return std::nullopt;
    const std::filesystem::path socket = std::filesystem::path(runtime) / "bus";
    std::error_code error;
    if (!std::filesystem::is_socket(socket, error)) return std::nullopt;
    GText escaped(g_dbus_address_escape_value(socket.c_str()));
    return std::string("unix:path=") + escaped.get();
}

bool bus_answers(const std::string& address, int timeout_ms) {
    if (timeout_ms <= 0) return false;
    GDBusConnection* made = connect_within_timeout(address, timeout_ms);
    if (!made) return false;
    const GObjectHandle<GDBusConnection> connection = adopt(made);
    g_dbus_connection_set_exit_on_close(connection.get(), FALSE);
    g_dbus_connection_close_sync(connection.get(), nullptr, nullptr);
    return true;
}

std::optional<std::string> system_bus_address() {
    if (const char* address = std::getenv("DBUS_SYSTEM_BUS_ADDRESS"); address && *address) return std::string(address);
    for (const char* socket : {"/run/dbus/system_bus_socket", "/var/run/dbus/system_bus_socket"}) {
        std::error_code error;
        if (std::filesystem::is_socket(socket, error)) return std::string("unix:path=") + socket;
    }
    return std::nullopt;
}

bool BusLink::connected(int timeout_ms) {
    if (connection_ && !g_dbus_connection_is_closed(connection_.get())) return true;
    connection_.reset();
    if (timeout_ms <= 0) return false;
    const auto address = address_();
    if (!address) return false;
    GDBusConnection* made = connect_within_timeout(*address, timeout_ms);
    if (!made) return false;
    connection_ = adopt(made);
    ++connections_;
    // The probe outlives neither its parent nor its session, but a lost bus is
    // no reason to exit: the next request connects again.
    g_dbus_connection_set_exit_on_close(connection_.get(), FALSE);
    return true;
}

GVariantHandle BusLink::call(const char* service, const char* path, const char* interface, const char* method,
                             GVariant* parameters, const GVariantType* reply_type, int timeout_ms, bool* timed_out) {
    if (timed_out) *timed_out = false;
    if (timeout_ms <= 0 || !connected(timeout_ms)) {
        if (parameters) g_variant_unref(g_variant_ref_sink(parameters));
        if (timed_out) *timed_out = true;
        return nullptr;
    }
    ErrorSlot error;
    // Services are asked only when they already run: the probe never starts one.
    GVariant* reply = g_dbus_connection_call_sync(connection_.get(), service, path, interface, method, parameters,
                                                  reply_type, G_DBUS_CALL_FLAGS_NO_AUTO_START, timeout_ms, nullptr,
                                                  error.out());
    if (!reply && timed_out) *timed_out = error.matches(G_IO_ERROR, G_IO_ERROR_TIMED_OUT);
    return GVariantHandle(reply);
}

std::vector<BusLink::Outcome> BusLink::call_all(const std::vector<Call>& calls, int timeout_ms) {
    std::vector<Outcome> timed_out(calls.size());
    for (auto& outcome : timed_out) outcome.timed_out = true;
    if (calls.empty() || timeout_ms <= 0 || !connected(timeout_ms)) return timed_out;
    // All calls go out at once: a request waits for the slowest answer
    // instead of their sum.
    release_given_up_work();
    GMainContext* context = bus_context();
    const GObjectHandle<GCancellable> cancellable = adopt(g_cancellable_new());
    auto* pending = new PendingCalls(calls.size());
    g_main_context_push_thread_default(context);
    for (std::size_t i = 0; i < calls.size(); ++i) {
        const Call& call = calls[i];
        ++pending->outstanding;
        GVariant* parameters = call.argument && call.second_argument
                                   ? g_variant_new("(ss)", call.argument, call.second_argument)
                               : call.argument ? g_variant_new("(s)", call.argument)
                                               : nullptr;
        g_dbus_connection_call(connection_.get(), call.service, call.path, call.interface, call.method, parameters,
                               call.reply_type, G_DBUS_CALL_FLAGS_NO_AUTO_START, timeout_ms, cancellable.get(),
                               call_done, new CallSlot{pending, i});
    }
    const auto answered = [pending] { return pending->outstanding == 0; };
    iterate_until(context, answered, g_get_monotonic_time() + gint64{timeout_ms} * 1000);
    g_main_context_pop_thread_default(context);
    if (pending->outstanding != 0) {
        // The last completion frees it, whenever it comes.
        pending->abandoned = true;
        g_cancellable_cancel(cancellable.get());
        return timed_out;
    }
    std::vector<Outcome> outcomes = std::move(pending->outcomes);
    delete pending;
    return outcomes;
}

namespace {

constexpr const char* bus_service = "org.freedesktop.DBus";
constexpr const char* bus_path = "/org/freedesktop/DBus";

}  // namespace

struct OwnerWatch::State {
    std::mutex mutex;
    std::map<std::string, bool, std::less<>> owned;
    // When each name last changed, counted in changes: an answer to a query
    // sent before a change is older than the change.
    std::map<std::string, std::uint64_t, std::less<>> changed_at;
    std::uint64_t changes = 0;
};

namespace {

// Runs on the connection's own thread for every message it receives, and
// lets each one through.
GDBusMessage* owner_filter(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer data) {
    if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_SIGNAL) return message;
    if (g_strcmp0(g_dbus_message_get_sender(message), bus_service) != 0 ||
        g_strcmp0(g_dbus_message_get_interface(message), bus_service) != 0 ||
        g_strcmp0(g_dbus_message_get_member(message), "NameOwnerChanged") != 0)
        return message;
    GVariant* body = g_dbus_message_get_body(message);
    if (!body || !g_variant_is_of_type(body, G_VARIANT_TYPE("(sss)"))) return message;
    const gchar* name = nullptr;
    const gchar* old_owner = nullptr;
    const gchar* new_owner = nullptr;
    g_variant_get(body, "(&s&s&s)", &name, &old_owner, &new_owner);
    auto& state = **static_cast<std::shared_ptr<OwnerWatch::State>*>(data);
    const std::lock_guard lock(state.mutex);
    if (const auto it = state.owned.find(std::string_view(name)); it != state.owned.end()) {
        it->second = new_owner && *new_owner;
        state.changed_at[it->first] = ++state.changes;
    }
    return message;
}

void release_state(gpointer data) { delete static_cast<std::shared_ptr<OwnerWatch::State>*>(data); }

// The subscriptions only ask the bus to send the signals; the filter reads
// them.
void ignore_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*, gpointer) {}

}  // namespace

std::uint64_t OwnerWatch::changes() const {
    if (!state_) return 0;
    const std::lock_guard lock(state_->mutex);
    return state_->changes;
}

bool OwnerWatch::catch_up(BusLink& link, int timeout_ms) {
    const auto outcomes = link.call_all({{bus_service, bus_path, bus_service, "GetId", G_VARIANT_TYPE("(s)")}}, timeout_ms);
    return outcomes.size() == 1 && outcomes[0].reply;
}

void OwnerWatch::unsubscribe() {
    if (connection_) {
        for (const guint id : subscriptions_) g_dbus_connection_signal_unsubscribe(connection_.get(), id);
        if (filter_) g_dbus_connection_remove_filter(connection_.get(), filter_);
    }
    subscriptions_.clear();
    filter_ = 0;
    connection_.reset();
    state_.reset();
    known_ = false;
}

bool OwnerWatch::follow(BusLink& link, int timeout_ms) {
    if (!link.connected(timeout_ms)) {
        unsubscribe();
        return false;
    }
    if (link.connections() != connection_number_ || connection_.get() != link.connection()) {
        // A new connection: what the old one was told says nothing now.
        unsubscribe();
        connection_number_ = link.connections();
        connection_ = share(link.connection());
        state_ = std::make_shared<State>();
        for (const char* name : names_) state_->owned.emplace(name, true);
        // Followed before asking, so that no change falls between the two.
        filter_ = g_dbus_connection_add_filter(connection_.get(), owner_filter, new std::shared_ptr<State>(state_),
                                               release_state);
        for (const char* name : names_)
            subscriptions_.push_back(g_dbus_connection_signal_subscribe(
                connection_.get(), bus_service, bus_service, "NameOwnerChanged", bus_path, name,
                G_DBUS_SIGNAL_FLAGS_NONE, ignore_signal, nullptr, nullptr));
    }
    if (known_) return true;
    std::uint64_t asked_at = 0;
    {
        const std::lock_guard lock(state_->mutex);
        asked_at = state_->changes;
    }
    std::vector<BusLink::Call> calls;
    for (const char* name : names_)
        calls.push_back({bus_service, bus_path, bus_service, "NameHasOwner", G_VARIANT_TYPE("(b)"), name});
    const auto outcomes = link.call_all(calls, timeout_ms);
    // Asked again at the next request.
    for (const auto& outcome : outcomes)
        if (!outcome.reply) return false;
    const std::lock_guard lock(state_->mutex);
    for (std::size_t i = 0; i < names_.size(); ++i) {
        const auto changed = state_->changed_at.find(std::string_view(names_[i]));
        if (changed != state_->changed_at.end() && changed->second > asked_at) continue;
        gboolean has_owner = FALSE;
        g_variant_get(outcomes[i].reply.get(), "(b)", &has_owner);
        state_->owned[names_[i]] = has_owner != FALSE;
    }
    known_ = true;
    return true;
}

bool OwnerWatch::owned(const char* name) const {
    if (!known_ || !state_) return true;
    const std::lock_guard lock(state_->mutex);
    const auto it = state_->owned.find(std::string_view(name));
    return it == state_->owned.end() || it->second;
}

namespace {

constexpr const char* login_service = "org.freedesktop.login1";
constexpr const char* login_manager_path = "/org/freedesktop/login1";
constexpr const char* login_manager_interface = "org.freedesktop.login1.Manager";
// The login manager's name for the caller's own session (or, for a caller
// outside any session, its user's graphical one).
constexpr const char* login_auto_session_path = "/org/freedesktop/login1/session/auto";

// The screen savers, in order of preference: the first that answers is the
// one in charge.
constexpr const char* screen_savers[][2] = {
    {"org.gnome.ScreenSaver", "/org/gnome/ScreenSaver"},
    {"org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver"},
    {"org.mate.ScreenSaver", "/org/mate/ScreenSaver"},
    {"org.cinnamon.ScreenSaver", "/org/cinnamon/ScreenSaver"},
};

std::vector<const char*> screen_saver_names() {
    std::vector<const char*> names;
    for (const auto& saver : screen_savers) names.push_back(saver[0]);
    return names;
}

// What is left of a shared deadline for one call, at most one call's timeout.
int remaining_ms(gint64 deadline_us) {
    const gint64 left = (deadline_us - g_get_monotonic_time()) / 1000;
    return static_cast<int>(std::clamp<gint64>(left, 0, session_call_timeout_ms));
}

std::optional<std::string> object_path_of(const GVariantHandle& reply) {
    if (!reply) return std::nullopt;
    const gchar* path = nullptr;
    g_variant_get(reply.get(), "(&o)", &path);
    if (!path || !*path) return std::nullopt;
    return std::string(path);
}

std::optional<bool> boxed_boolean(const GVariantHandle& reply) {
    if (!reply) return std::nullopt;
    GVariant* boxed = nullptr;
    g_variant_get(reply.get(), "(v)", &boxed);
    const GVariantHandle value(boxed);
    if (!value || !g_variant_is_of_type(value.get(), G_VARIANT_TYPE_BOOLEAN)) return std::nullopt;
    return g_variant_get_boolean(value.get()) != FALSE;
}

}  // namespace

DesktopBuses::DesktopBuses()
    : session_(session_bus_address),
      system_(system_bus_address),
      login_owner_({login_service}),
      saver_owners_(screen_saver_names()) {}

std::optional<std::string> DesktopBuses::find_login_session(gint64 deadline_us) {
    bool timed_out = false;
    auto path = object_path_of(system_.call(login_service, login_manager_path, login_manager_interface,
                                            "GetSessionByPID", g_variant_new("(u)", static_cast<guint32>(getpid())),
                                            G_VARIANT_TYPE("(o)"), remaining_ms(deadline_us), &timed_out));
    if (path || timed_out) return path;
    // A process started outside the session (by a service manager, say)
    // still knows its session's id from the environment it was given.
    if (const char* id = std::getenv("XDG_SESSION_ID"); id && *id) {
        path = object_path_of(system_.call(login_service, login_manager_path, login_manager_interface, "GetSession",
                                           g_variant_new("(s)", id), G_VARIANT_TYPE("(o)"), remaining_ms(deadline_us),
                                           &timed_out));
        if (path || timed_out) return path;
    }
    return std::string(login_auto_session_path);
}

std::optional<bool> DesktopBuses::login_session_locked(gint64 deadline_us) {
    if (!login_owner_.follow(system_, remaining_ms(deadline_us)) && !system_.connected(0)) return std::nullopt;
    if (!login_owner_.owned(login_service) &&
        (!login_owner_.catch_up(system_, remaining_ms(deadline_us)) || !login_owner_.owned(login_service)))
        return std::nullopt;
    if (login_session_connection_ != system_.connections()) {
        login_session_.reset();
        login_session_connection_ = system_.connections();
    }
    if (!login_session_) login_session_ = find_login_session(deadline_us);
    if (!login_session_) return std::nullopt;
    const auto locked = boxed_boolean(system_.call(
        login_service, login_session_->c_str(), "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", "org.freedesktop.login1.Session", "LockedHint"), G_VARIANT_TYPE("(v)"),
        remaining_ms(deadline_us)));
    // The session may have ended, or the login manager restarted: it is
    // looked up again next time.
    if (!locked) login_session_.reset();
    return locked;
}

std::optional<bool> DesktopBuses::screen_saver_active(gint64 deadline_us) {
    saver_owners_.follow(session_, remaining_ms(deadline_us));
    std::vector<BusLink::Outcome> outcomes;
    for (int round = 0; round < 2; ++round) {
        const std::uint64_t seen = saver_owners_.changes();
        std::vector<BusLink::Call> calls;
        for (const auto& [service, path] : screen_savers)
            if (saver_owners_.owned(service))
                calls.push_back({service, path, service, "GetActive", G_VARIANT_TYPE("(b)")});
        // The accessibility switch goes along, for the request's permission.
        // With no screen saver running as far as the signals tell, its answer
        // (or the bus's refusal) is also what shows that no signal of one
        // that came just now is still on its way: the bus sent such a signal
        // before it passed the answer on.
        calls.push_back({a11y_service, a11y_path, "org.freedesktop.DBus.Properties", "Get", G_VARIANT_TYPE("(v)"),
                         "org.a11y.Status", "IsEnabled"});
        outcomes = session_.call_all(calls, remaining_ms(deadline_us));
        note_is_enabled(outcomes.back());
        if (outcomes.back().timed_out && outcomes.size() == 1) return std::nullopt;
        outcomes.pop_back();
        // One that came or went while they were asked: they are asked again,
        // once.
        if (saver_owners_.changes() == seen) break;
    }
    // Any screen saver that says it is active locks the screen: a desktop may
    // run more than one service under these names, and only one of them may
    // be the locker.
    std::optional<bool> active;
    for (const auto& outcome : outcomes) {
        if (!outcome.reply) continue;
        gboolean says_active = FALSE;
        g_variant_get(outcome.reply.get(), "(b)", &says_active);
        if (says_active) return true;
        active = false;
    }
    return active;
}

std::optional<bool> DesktopBuses::screen_locked() {
    const gint64 deadline_us = g_get_monotonic_time() + gint64{lock_check_limit_ms} * 1000;
    // The login manager's word is not the last one when it says "unlocked":
    // many lockers never set its hint, and glance may run outside the
    // session that a locker updates.
    const auto session_locked = login_session_locked(deadline_us);
    if (session_locked == true) return true;
    const auto saver_active = screen_saver_active(deadline_us);
    if (saver_active == true) return true;
    if (session_locked || saver_active) return false;
    return std::nullopt;
}

std::optional<bool> DesktopBuses::status_property(const char* name) {
    return boxed_boolean(session_.call(a11y_service, a11y_path, "org.freedesktop.DBus.Properties", "Get",
                                       g_variant_new("(ss)", "org.a11y.Status", name), G_VARIANT_TYPE("(v)")));
}

void DesktopBuses::note_is_enabled(const BusLink::Outcome& outcome) {
    if (outcome.timed_out) {
        is_enabled_.reset();
        return;
    }
    is_enabled_ = boxed_boolean(outcome.reply);
}

std::optional<bool> DesktopBuses::accessibility_enabled() {
    const auto enabled = is_enabled_ ? *is_enabled_ : status_property("IsEnabled");
    if (!enabled) return std::nullopt;
    if (*enabled) return true;
    return status_property("ScreenReaderEnabled").value_or(false);
}

std::optional<std::string> DesktopBuses::accessibility_bus_address(int timeout_ms) {
    const auto reply = session_.call(a11y_service, a11y_path, a11y_service, "GetAddress", nullptr, G_VARIANT_TYPE("(s)"),
                                     std::min(timeout_ms, session_call_timeout_ms));
    if (!reply) return std::nullopt;
    const gchar* address = nullptr;
    g_variant_get(reply.get(), "(&s)", &address);
    if (!address || !*address) return std::nullopt;
    return std::string(address);
}

}  // namespace glance::platform::linux_desktop
