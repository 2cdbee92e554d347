// Method calls sent together on libdbus connections (glance's own to the
// accessibility bus), their replies collected on this thread: one round of
// calls costs about one round trip instead of one per call, and no other
// thread or main loop takes part.
//
// While it waits, each connection's messages are dispatched as a main loop
// would: signals that arrive meanwhile reach their handlers, which only
// note them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <dbus/dbus.h>

namespace glance::platform::linux_desktop {

struct MessageRelease {
    void operator()(DBusMessage* message) const { dbus_message_unref(message); }
};
using MessageHandle = std::unique_ptr<DBusMessage, MessageRelease>;

class CallBatch {
public:
    CallBatch() = default;
    ~CallBatch();
    CallBatch(const CallBatch&) = delete;
    CallBatch& operator=(const CallBatch&) = delete;

    // Sends the call now and returns its number in the batch; it gives up
    // after `timeout_ms`. A call that cannot be sent counts as failed.
    std::size_t send(DBusConnection* connection, MessageHandle call, int timeout_ms);

    // Waits until every call sent so far has its reply or has timed out;
    // each waits no longer than its own timeout, counted from its sending,
    // so that a batch of calls to an application that does not answer costs
    // one timeout, not one per call.
    void wait();

    enum class Outcome { waiting, answered, failed, timed_out };
    Outcome outcome(std::size_t call) const { return calls_.at(call).outcome; }
    // The reply of an answered call; null otherwise.
    DBusMessage* reply(std::size_t call) const { return calls_.at(call).reply.get(); }
    // The reply, handed over; null for a call that was not answered.
    MessageHandle take_reply(std::size_t call) { return std::move(calls_.at(call).reply); }
    std::size_t size() const { return calls_.size(); }

private:
    struct PendingRelease {
        void operator()(DBusPendingCall* pending) const {
            dbus_pending_call_cancel(pending);
            dbus_pending_call_unref(pending);
        }
    };
    struct Call {
        DBusConnection* connection = nullptr;
        std::int64_t deadline_us = 0;
        std::unique_ptr<DBusPendingCall, PendingRelease> pending;
        MessageHandle reply;
        Outcome outcome = Outcome::waiting;
    };
    // Takes in the calls that are complete or past their time; true while
    // some are still waiting.
    bool settle(std::int64_t now_us);
    void wait_for_input(std::int64_t now_us);

    std::vector<Call> calls_;
};

// An object on the accessibility bus: its application's connection name and
// its path.
struct ObjectPath {
    std::string bus_name;
    std::string path;
    bool operator==(const ObjectPath&) const = default;
};

// A call of `method` on `interface` of an object, with no arguments.
MessageHandle method_call(const ObjectPath& object, const char* interface, const char* method);
MessageHandle accessible_call(const ObjectPath& object, const char* method);
// The same with string arguments (a property's interface and name, a
// connection's name).
MessageHandle method_call(const ObjectPath& object, const char* interface, const char* method,
                          std::initializer_list<const char*> arguments);
// The same with 32-bit integer arguments (offsets in a text).
MessageHandle method_call(const ObjectPath& object, const char* interface, const char* method,
                          std::initializer_list<std::int32_t> arguments);
// An accessible object's property, through org.freedesktop.DBus.Properties;
// by default of the Accessible interface.
MessageHandle property_call(const ObjectPath& object, const char* property);
MessageHandle property_call(const ObjectPath& object, const char* interface, const char* property);
// The message bus's own record of which process owns a connection.
MessageHandle process_id_call(const std::string& connection);

// What the replies of the accessibility calls carry; nothing for a reply of
// another shape.
//   GetChildren: a(so), each child as (connection name, path)
std::optional<std::vector<ObjectPath>> children_in(DBusMessage* reply);
//   GetState: au, the state bits (AtspiStateType numbers) in two words
std::optional<std::uint64_t> states_in(DBusMessage* reply);
//   GetRole, GetConnectionUnixProcessID: u
std::optional<std::uint32_t> number_in(DBusMessage* reply);
//   a string property read through org.freedesktop.DBus.Properties.Get: v(s)
std::optional<std::string> string_property_in(DBusMessage* reply);
//   an object property (an object's Parent): v((so))
std::optional<ObjectPath> object_property_in(DBusMessage* reply);
//   an integer property (a text's CharacterCount, CaretOffset): v(i)
std::optional<std::int32_t> integer_property_in(DBusMessage* reply);
//   GetNSelections: i
std::optional<std::int32_t> integer_in(DBusMessage* reply);
//   GetSelection: ii, a range's start and end offsets
std::optional<std::pair<std::int32_t, std::int32_t>> integer_pair_in(DBusMessage* reply);
//   GetText: s
std::optional<std::string> string_in(DBusMessage* reply);
//   GetInterfaces: as
std::optional<std::vector<std::string>> strings_in(DBusMessage* reply);
//   GetAttributes (of an object or a document): a{ss}, in the order sent
using StringPairs = std::vector<std::pair<std::string, std::string>>;
std::optional<StringPairs> string_pairs_in(DBusMessage* reply);

// One object of an application's cache (org.a11y.atspi.Cache GetItems):
// what toolkits that keep one (GTK 4, Qt) hand out in one call about every
// object they have made accessible so far.
struct CacheItem {
    ObjectPath object;
    ObjectPath parent;
    std::uint32_t role = 0;
    std::uint64_t states = 0;
};
//   GetItems: a((so)(so)(so)iiassusau), or the older a((so)(so)(so)a(so)assusau);
//   at most `limit` items are taken
std::optional<std::vector<CacheItem>> cache_items_in(DBusMessage* reply, std::size_t limit);

inline bool has_state_bit(std::uint64_t states, int state) {
    return state >= 0 && state < 64 && (states >> state) & 1u;
}

}  // namespace glance::platform::linux_desktop
