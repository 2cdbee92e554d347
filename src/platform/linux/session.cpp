#include "platform/linux/session.h"

#include <cstdlib>
#include <filesystem>

namespace glance::platform::linux_desktop {
namespace {

constexpr const char* a11y_service = "org.a11y.Bus";
constexpr const char* a11y_path = "/org/a11y/bus";
// How long a cancelled connection attempt may take to wind down before it is
// left to itself.
constexpr gint64 cancel_grace_us = 200 * 1000;

struct MainContextRelease {
    void operator()(GMainContext* context) const { g_main_context_unref(context); }
};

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

// Runs the context until the attempt is over or the time is up.
void iterate_until(GMainContext* context, const PendingConnection& pending, gint64 deadline_us) {
    while (!pending.finished) {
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

// Connects to the bus at `address`, giving up after the session call timeout:
// the handshake with a bus that does not answer must not hold up a request.
GDBusConnection* connect_within_timeout(const std::string& address) {
    const std::unique_ptr<GMainContext, MainContextRelease> context(g_main_context_new());
    const GObjectHandle<GCancellable> cancellable = adopt(g_cancellable_new());
    auto* pending = new PendingConnection;
    g_main_context_push_thread_default(context.get());
    const auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                         G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
    g_dbus_connection_new_for_address(address.c_str(), flags, nullptr, cancellable.get(), connection_made, pending);
    iterate_until(context.get(), *pending, g_get_monotonic_time() + session_call_timeout_ms * 1000);
    if (!pending->finished) {
        g_cancellable_cancel(cancellable.get());
        iterate_until(context.get(), *pending, g_get_monotonic_time() + cancel_grace_us);
    }
    g_main_context_pop_thread_default(context.get());
    if (!pending->finished) {
        pending->abandoned = true;
        return nullptr;
    }
    GDBusConnection* connection = pending->connection;
    delete pending;
    return connection;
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

bool SessionBus::connected() {
    if (connection_ && !g_dbus_connection_is_closed(connection_.get())) return true;
    connection_.reset();
    const auto address = session_bus_address();
    if (!address) return false;
    GDBusConnection* made = connect_within_timeout(*address);
    if (!made) return false;
    connection_ = adopt(made);
    // The probe outlives neither its parent nor its session, but a lost bus is
    // no reason to exit: the next request connects again.
    g_dbus_connection_set_exit_on_close(connection_.get(), FALSE);
    return true;
}

GVariantHandle SessionBus::call(const char* service, const char* path, const char* interface, const char* method,
                                GVariant* parameters, const GVariantType* reply_type) {
    if (!connected()) {
        if (parameters) g_variant_unref(g_variant_ref_sink(parameters));
        return nullptr;
    }
    ErrorSlot error;
    // Services are asked only when they already run: the probe never starts one.
    GVariant* reply = g_dbus_connection_call_sync(connection_.get(), service, path, interface, method, parameters,
                                                  reply_type, G_DBUS_CALL_FLAGS_NO_AUTO_START, session_call_timeout_ms,
                                                  nullptr, error.out());
    return GVariantHandle(reply);
}

std::optional<bool> SessionBus::screen_locked() {
    static constexpr const char* services[][2] = {
        {"org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver"},
        {"org.gnome.ScreenSaver", "/org/gnome/ScreenSaver"},
    };
    for (const auto& [service, path] : services) {
        const auto reply = call(service, path, service, "GetActive", nullptr, G_VARIANT_TYPE("(b)"));
        if (!reply) continue;
        gboolean active = FALSE;
        g_variant_get(reply.get(), "(b)", &active);
        return active != FALSE;
    }
    return std::nullopt;
}

std::optional<bool> SessionBus::status_property(const char* name) {
    const auto reply = call(a11y_service, a11y_path, "org.freedesktop.DBus.Properties", "Get",
                            g_variant_new("(ss)", "org.a11y.Status", name), G_VARIANT_TYPE("(v)"));
    if (!reply) return std::nullopt;
    GVariant* boxed = nullptr;
    g_variant_get(reply.get(), "(v)", &boxed);
    const GVariantHandle value(boxed);
    if (!value || !g_variant_is_of_type(value.get(), G_VARIANT_TYPE_BOOLEAN)) return std::nullopt;
    return g_variant_get_boolean(value.get()) != FALSE;
}

std::optional<bool> SessionBus::accessibility_enabled() {
    const auto enabled = status_property("IsEnabled");
    if (!enabled) return std::nullopt;
    if (*enabled) return true;
    return status_property("ScreenReaderEnabled").value_or(false);
}

bool SessionBus::accessibility_bus_running() {
    const auto reply = call(a11y_service, a11y_path, a11y_service, "GetAddress", nullptr, G_VARIANT_TYPE("(s)"));
    if (!reply) return false;
    const gchar* address = nullptr;
    g_variant_get(reply.get(), "(&s)", &address);
    return address && *address;
}

}  // namespace glance::platform::linux_desktop
