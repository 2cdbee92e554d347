#include "platform/linux/bus_link.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

namespace glance::platform::linux_desktop {
namespace {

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
// `timed_out` tells a bus that did not answer in time from one that refused.
GDBusConnection* connect_within_timeout(const std::string& address, int timeout_ms, bool& timed_out) {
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
    timed_out = !pending->finished;
    if (timed_out) {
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
    explicit PendingCalls(std::size_t count) : outcomes(count), answered(count, false) {}
    std::vector<BusLink::Outcome> outcomes;
    std::vector<bool> answered;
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
    calls->answered[slot->index] = true;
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
    bool timed_out = false;
    GDBusConnection* made = connect_within_timeout(address, timeout_ms, timed_out);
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

BusLink::Reach BusLink::reach(int timeout_ms) {
    if (connection_ && !g_dbus_connection_is_closed(connection_.get())) return Reach::connected;
    connection_.reset();
    const auto address = address_();
    if (!address) return Reach::absent;
    if (timeout_ms <= 0) return Reach::unanswered;
    bool timed_out = false;
    GDBusConnection* made = connect_within_timeout(*address, timeout_ms, timed_out);
    if (!made) return timed_out ? Reach::unanswered : Reach::absent;
    connection_ = adopt(made);
    ++connections_;
    // glance outlives neither its parent nor its session, but a lost bus is
    // no reason to exit: the next request connects again.
    g_dbus_connection_set_exit_on_close(connection_.get(), FALSE);
    return Reach::connected;
}

GVariantHandle BusLink::call(const char* service, const char* path, const char* interface, const char* method,
                             GVariant* parameters, const GVariantType* reply_type, int timeout_ms, bool* timed_out) {
    if (timed_out) *timed_out = false;
    if (const Reach bus = reach(timeout_ms); bus != Reach::connected || timeout_ms <= 0) {
        if (parameters) g_variant_unref(g_variant_ref_sink(parameters));
        if (timed_out) *timed_out = bus != Reach::absent;
        return nullptr;
    }
    ErrorSlot error;
    // Services are asked only when they already run: glance never starts one.
    GVariant* reply = g_dbus_connection_call_sync(connection_.get(), service, path, interface, method, parameters,
                                                  reply_type, G_DBUS_CALL_FLAGS_NO_AUTO_START, timeout_ms, nullptr,
                                                  error.out());
    if (!reply && timed_out) *timed_out = error.matches(G_IO_ERROR, G_IO_ERROR_TIMED_OUT);
    return GVariantHandle(reply);
}

std::vector<BusLink::Outcome> BusLink::call_all(const std::vector<Call>& calls, int timeout_ms) {
    std::vector<Outcome> outcomes(calls.size());
    if (calls.empty()) return outcomes;
    if (const Reach bus = reach(timeout_ms); bus != Reach::connected || timeout_ms <= 0) {
        for (auto& outcome : outcomes) outcome.timed_out = bus != Reach::absent;
        return outcomes;
    }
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
        // The answers that came stand; the rest timed out. The last
        // completion frees the batch, whenever it comes.
        for (std::size_t i = 0; i < calls.size(); ++i) {
            if (pending->answered[i])
                outcomes[i] = std::move(pending->outcomes[i]);
            else
                outcomes[i].timed_out = true;
        }
        pending->abandoned = true;
        g_cancellable_cancel(cancellable.get());
        return outcomes;
    }
    outcomes = std::move(pending->outcomes);
    delete pending;
    return outcomes;
}

int remaining_ms(gint64 deadline_us) {
    const gint64 left = (deadline_us - g_get_monotonic_time()) / 1000;
    return static_cast<int>(std::clamp<gint64>(left, 0, session_call_timeout_ms));
}

std::optional<bool> boxed_boolean(const GVariantHandle& reply) {
    if (!reply) return std::nullopt;
    GVariant* boxed = nullptr;
    g_variant_get(reply.get(), "(v)", &boxed);
    const GVariantHandle value(boxed);
    if (!value || !g_variant_is_of_type(value.get(), G_VARIANT_TYPE_BOOLEAN)) return std::nullopt;
    return g_variant_get_boolean(value.get()) != FALSE;
}

}  // namespace glance::platform::linux_desktop
