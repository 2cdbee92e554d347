// One message bus as foveal uses it, through libdbus on foveal's own thread
// (no worker thread, no main loop): found where the desktop publishes it,
// connected on demand within a bound, asked with calls that go out together
// and are awaited once, and followed by the signals it delivers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <dbus/dbus.h>

#include "platform/linux/clock/request_deadline.h"
#include "platform/linux/clock/time_limits.h"
#include "platform/linux/clock/timed.h"
#include "platform/linux/dbus/call_batch.h"
#include "platform/linux/dbus/calls.h"
#include "platform/linux/dbus/replies.h"

namespace foveal::platform::linux_desktop {

struct ConnectionRelease {
    void operator()(DBusConnection* connection) const;
};
using ConnectionHandle = std::unique_ptr<DBusConnection, ConnectionRelease>;

// The session bus's address as the desktop publishes it: the address variable,
// else the per-user bus socket in the runtime folder. Nothing when neither is
// there; no bus is ever launched.
std::optional<std::string> session_bus_address();

// The system bus's address: the address variable, else the standard socket
// when it exists.
std::optional<std::string> system_bus_address();

// The address without the server's id (`guid=`) in any of its entries: a bus
// that replaced the one foveal first reached, at the same place, has another
// id, and is the bus to reach now.
std::string address_without_guid(const std::string& address);

// Whether a message bus at `address` takes a connection and answers its
// greeting within `timeout_ms`.
bool bus_answers(const std::string& address, int timeout_ms);

// A private connection to the bus at `address`, greeted within `timeout_ms`
// (a bus that does not answer must not hold up a request), with `filter`
// installed before any message is read. Nothing when the bus refused, or
// when it did not answer in time, which the outcome tells apart.
Timed<ConnectionHandle> greeted_connection(const std::string& address, int timeout_ms,
                                           DBusHandleMessageFunction filter = nullptr, void* filter_data = nullptr);

// Whether a message is the signal `interface`.`member`.
bool is_signal(DBusMessage* message, const char* interface, const char* member);

class BusLink;

// Follows what one bus's signals tell.
class BusListener {
public:
    virtual ~BusListener() = default;
    // A new connection (the first, or one to a bus that replaced the last):
    // nothing learnt over an earlier one holds, and the signals to follow
    // are asked for here (`BusLink::add_match`), before any call.
    virtual void connected(BusLink& link) = 0;
    // A signal, with its place in the order the connection took messages in.
    virtual void signal(DBusMessage* message, std::uint64_t order) = 0;
};

class BusLink {
public:
    using Address = std::optional<std::string> (*)();
    // Every call on the link, and connecting, is held to `deadline` too
    // while a request runs.
    explicit BusLink(Address address, const RequestDeadline* deadline = nullptr)
        : address_(address), deadline_(deadline) {}
    ~BusLink();
    BusLink(const BusLink&) = delete;
    BusLink& operator=(const BusLink&) = delete;

    // Told of every new connection and every signal, in the order they come.
    void add_listener(BusListener* listener) { listeners_.push_back(listener); }

    // Whether the bus is there: connected (or connecting now within
    // `timeout_ms`), there but not answering in time (no time left counts
    // as that), or absent (no address, or a bus that refused). A connection
    // the bus has closed (it ended, or was replaced) is let go here, and a
    // new one made.
    enum class Reach { absent, unanswered, connected };
    Reach reach(int timeout_ms = session_call_timeout_ms);
    bool connected(int timeout_ms = session_call_timeout_ms) { return reach(timeout_ms) == Reach::connected; }
    // Sets the connection aside, with whatever the bus still queues for it:
    // the next reach() connects anew, as after the bus ended. It is closed
    // only by close_set_aside(): a daemon that frees a large queue as the
    // connection closes would answer the new connection late.
    void set_aside();
    void close_set_aside() { set_aside_.reset(); }
    // Counts the connections made, so that what was learnt over one can be
    // told from what a later one says.
    std::uint64_t connections() const { return connections_; }
    // Counts the messages taken in over all connections (signals, replies
    // and whatever else the bus delivered).
    std::uint64_t taken() const { return order_; }
    // Bytes the bus has written to foveal's socket that foveal has not read
    // yet; 0 while not connected.
    std::size_t unread_bytes() const;

    // Reads what has arrived, without waiting, and passes its signals on.
    void take_in();
    // The connection's descriptor, readable while messages wait on it; -1
    // while not connected.
    int descriptor() const;
    // Whether messages read along with a call's reply wait in the
    // connection's queue, unseen by the listeners yet.
    bool holds_messages() const;
    // Asks the bus for the signals a match rule names; the bus takes it in
    // before any call sent later, and its answer is not awaited.
    void add_match(const std::string& rule);

    DBusConnection* connection() const { return connection_.get(); }
    // A call's own bound, cut to what is left of the request under way.
    int call_ms(int bound_ms) const { return deadline_ ? deadline_->call_ms(bound_ms) : bound_ms; }
    // The deadline of a wait of several calls: `bound_ms` from now, cut to
    // what is left of the request under way.
    common::Deadline within(int bound_ms) const {
        return deadline_ ? deadline_->within(bound_ms) : common::Deadline::in_ms(bound_ms);
    }
    // The request's clock the link's waits keep to, for waits that are not
    // calls on it; null for none.
    const RequestDeadline* request_deadline() const { return deadline_; }

    // Sends `call` in `batch`, its outcome placed among this link's signals.
    // Services are asked only when they already run: no call starts one. A
    // link that is not connected gives an error at once.
    std::size_t call(CallBatch& batch, const Call& call, int timeout_ms);

private:
    static DBusHandlerResult filter(DBusConnection* connection, DBusMessage* message, void* data);

    Address address_;
    const RequestDeadline* deadline_;
    ConnectionHandle connection_;
    ConnectionHandle set_aside_;
    std::uint64_t connections_ = 0;
    std::uint64_t order_ = 0;
    std::vector<BusListener*> listeners_;
};

}  // namespace foveal::platform::linux_desktop
