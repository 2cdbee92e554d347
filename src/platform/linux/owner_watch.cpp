/*
 * Keeps a table of which watched names have an owner, filled by one round of NameHasOwner calls
 * and then kept current by a message filter. The filter runs on the connection's thread while the
 * watch's methods run on their caller's, so the table sits in a shared State behind a mutex. Until
 * follow has succeeded, owned answers true for every name. A change of connection throws the State
 * away and starts again with a new table, new subscriptions and a new query.
 */
#include "platform/linux/owner_watch.h"

#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace glance::platform::linux_desktop {

namespace {

constexpr const char* bus_service = "org.freedesktop.DBus";
constexpr const char* bus_path = "/org/freedesktop/DBus";

}  // namespace

// Held by shared_ptr from both the watch and the filter's data, so a filter call still running
// while the watch unsubscribes keeps a valid table.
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
    // All three must match, since another peer may emit a signal of the same name and only the
    // bus's own word may alter the table.
    if (g_strcmp0(g_dbus_message_get_sender(message), bus_service) != 0 ||
        g_strcmp0(g_dbus_message_get_interface(message), bus_service) != 0 ||
        g_strcmp0(g_dbus_message_get_member(message), "NameOwnerChanged") != 0)
        return message;
    GVariant* body = g_dbus_message_get_body(message);
    // The type is checked first because g_variant_get requires a value that fits its format
    // string.
    if (!body || !g_variant_is_of_type(body, G_VARIANT_TYPE("(sss)"))) return message;
    const gchar* name = nullptr;
    const gchar* old_owner = nullptr;
    const gchar* new_owner = nullptr;
    // The & forms borrow the strings from the body, so they are good only as long as the message
    // is.
    g_variant_get(body, "(&s&s&s)", &name, &old_owner, &new_owner);
    auto& state = **static_cast<std::shared_ptr<OwnerWatch::State>*>(data);
    const std::lock_guard lock(state.mutex);
    // The filter sees all the connection's traffic, including changes of names nobody here
    // watches; those are passed over.
    if (const auto it = state.owned.find(std::string_view(name)); it != state.owned.end()) {
        // An empty new owner means the name was given up: (name, ":1.5", "") stores false.
        it->second = new_owner && *new_owner;
        // Counted up before it is stored, so the first change is 1 and ranks as later than a query
        // sent at 0.
        state.changed_at[it->first] = ++state.changes;
    }
    return message;
}

// Deletes the filter's own shared_ptr; the State goes with whichever holder is last.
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

// Can be called again with nothing followed. The connection is released only after the filter and
// subscriptions are taken off it.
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
    // The pointer test also catches a watch that unsubscribe has emptied, because
    // connection_number_ keeps its old value there.
    if (link.connections() != connection_number_ || connection_.get() != link.connection()) {
        // A new connection: what the old one was told says nothing now.
        unsubscribe();
        connection_number_ = link.connections();
        connection_ = share(link.connection());
        state_ = std::make_shared<State>();
        // Each name needs its entry before the filter is added, as the filter updates existing
        // entries and never creates one.
        for (const char* name : names_) state_->owned.emplace(name, true);
        // Followed before asking, so that no change falls between the two.
        filter_ = g_dbus_connection_add_filter(connection_.get(), owner_filter, new std::shared_ptr<State>(state_),
                                               release_state);
        // Passing the name as the first-argument match makes the bus send changes of that name
        // alone.
        for (const char* name : names_)
            subscriptions_.push_back(g_dbus_connection_signal_subscribe(
                connection_.get(), bus_service, bus_service, "NameOwnerChanged", bus_path, name,
                G_DBUS_SIGNAL_FLAGS_NONE, ignore_signal, nullptr, nullptr));
    }
    if (known_) return true;
    std::uint64_t asked_at = 0;
    {
        // Noted before the calls go out, so that a signal arriving while they are under way gets a
        // higher number.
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
        // With asked_at 3, a name changed at 4 keeps what the signal said, while one last changed
        // at 2 takes the bus's reply.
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
    // A name that was not given to the constructor counts as owned too.
    return it == state_->owned.end() || it->second;
}

}  // namespace glance::platform::linux_desktop
