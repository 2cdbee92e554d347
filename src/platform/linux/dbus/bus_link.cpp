#include "platform/linux/dbus/bus_link.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string_view>

#include <sys/ioctl.h>

namespace foveal::platform::linux_desktop {
namespace {

// A file path as a D-Bus address value, escaped by libdbus.
std::string escaped_address_value(const std::string& value) {
    char* escaped = dbus_address_escape_value(value.c_str());
    if (!escaped) return {};
    std::string text(escaped);
    dbus_free(escaped);
    return text;
}

// The parts of `text` between the separators, empty ones left out.
std::vector<std::string_view> parts_of(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    while (!text.empty()) {
        const std::size_t end = std::min(text.find(separator), text.size());
        if (end > 0) parts.push_back(text.substr(0, end));
        text.remove_prefix(std::min(end + 1, text.size()));
    }
    return parts;
}

// One entry (`transport:key=value,...`) without its guid.
std::string entry_without_guid(std::string_view entry) {
    const std::size_t colon = entry.find(':');
    if (colon == std::string_view::npos) return std::string(entry);
    std::string kept(entry.substr(0, colon + 1));
    bool first = true;
    for (const std::string_view pair : parts_of(entry.substr(colon + 1), ',')) {
        if (pair.starts_with("guid=")) continue;
        if (!first) kept += ',';
        kept += pair;
        first = false;
    }
    return kept;
}

// Whether any of the address's entries would launch a bus rather than reach
// one that runs.
bool launches_a_bus(const std::string& address) {
    DBusAddressEntry** entries = nullptr;
    int count = 0;
    if (!dbus_parse_address(address.c_str(), &entries, &count, nullptr)) return true;
    bool launches = false;
    for (int i = 0; i < count; ++i) {
        const std::string_view method = dbus_address_entry_get_method(entries[i]);
        if (method == "autolaunch" || method == "launchd") launches = true;
    }
    dbus_address_entries_free(entries);
    return launches;
}

// Passes on what has arrived on the connection, without waiting; false once
// the connection is lost.
bool read_what_arrived(DBusConnection* connection) {
    if (!dbus_connection_read_write(connection, 0)) return false;
    while (dbus_connection_dispatch(connection) == DBUS_DISPATCH_DATA_REMAINS) {
    }
    return dbus_connection_get_is_connected(connection);
}

}  // namespace

bool is_signal(DBusMessage* message, const char* interface, const char* member) {
    return dbus_message_is_signal(message, interface, member) != FALSE;
}

void ConnectionRelease::operator()(DBusConnection* connection) const {
    dbus_connection_close(connection);
    dbus_connection_unref(connection);
}

std::string address_without_guid(const std::string& address) {
    // Values are escaped in an address: ';', ',' and '=' only ever separate.
    std::string kept;
    for (const std::string_view entry : parts_of(address, ';')) {
        if (!kept.empty()) kept += ';';
        kept += entry_without_guid(entry);
    }
    return kept;
}

std::optional<std::string> session_bus_address() {
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) return std::string(address);
    // Only the real runtime folder holds the user's bus.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime) return std::nullopt;
    const std::filesystem::path socket = std::filesystem::path(runtime) / "bus";
    std::error_code error;
    if (!std::filesystem::is_socket(socket, error)) return std::nullopt;
    return "unix:path=" + escaped_address_value(socket.native());
}

std::optional<std::string> system_bus_address() {
    if (const char* address = std::getenv("DBUS_SYSTEM_BUS_ADDRESS"); address && *address) return std::string(address);
    for (const char* socket : {"/run/dbus/system_bus_socket", "/var/run/dbus/system_bus_socket"}) {
        std::error_code error;
        if (std::filesystem::is_socket(socket, error)) return std::string("unix:path=") + socket;
    }
    return std::nullopt;
}

std::size_t BusLink::call(CallBatch& batch, const Call& call, int timeout_ms) {
    return batch.send(connection_.get(), call_message(call), call_ms(timeout_ms), &order_);
}

BusLink::~BusLink() {
    if (connection_) dbus_connection_remove_filter(connection_.get(), filter, this);
}

DBusHandlerResult BusLink::filter(DBusConnection*, DBusMessage* message, void* data) {
    auto* link = static_cast<BusLink*>(data);
    const std::uint64_t order = ++link->order_;
    if (dbus_message_get_type(message) == DBUS_MESSAGE_TYPE_SIGNAL)
        for (BusListener* listener : link->listeners_) listener->signal(message, order);
    return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
}

std::size_t BusLink::unread_bytes() const {
    int fd = -1;
    int waiting = 0;
    if (!connection_ || !dbus_connection_get_unix_fd(connection_.get(), &fd) || ioctl(fd, FIONREAD, &waiting) != 0)
        return 0;
    return static_cast<std::size_t>(std::max(waiting, 0));
}

void BusLink::take_in() {
    if (connection_) read_what_arrived(connection_.get());
}

int BusLink::descriptor() const {
    int fd = -1;
    if (!connection_ || !dbus_connection_get_unix_fd(connection_.get(), &fd)) return -1;
    return fd;
}

bool BusLink::holds_messages() const {
    return connection_ && dbus_connection_get_dispatch_status(connection_.get()) == DBUS_DISPATCH_DATA_REMAINS;
}

void BusLink::add_match(const std::string& rule) {
    if (connection_) dbus_bus_add_match(connection_.get(), rule.c_str(), nullptr);
}

void BusLink::set_aside() {
    if (!connection_) return;
    dbus_connection_remove_filter(connection_.get(), filter, this);
    set_aside_ = std::move(connection_);
}

BusLink::Reach BusLink::reach(int timeout_ms) {
    if (connection_) {
        read_what_arrived(connection_.get());
        if (dbus_connection_get_is_connected(connection_.get())) return Reach::connected;
        dbus_connection_remove_filter(connection_.get(), filter, this);
        connection_.reset();
    }
    const auto address = address_();
    if (!address) return Reach::absent;
    timeout_ms = call_ms(timeout_ms);
    if (timeout_ms <= 0) return Reach::unanswered;
    auto greeted = greeted_connection(*address, timeout_ms, filter, this);
    if (!greeted.value) return greeted.ran_out ? Reach::unanswered : Reach::absent;
    connection_ = std::move(*greeted.value);
    ++connections_;
    for (BusListener* listener : listeners_) listener->connected(*this);
    return Reach::connected;
}

Timed<ConnectionHandle> greeted_connection(const std::string& address, int timeout_ms, DBusHandleMessageFunction filter,
                                           void* filter_data) {
    using Greeted = Timed<ConnectionHandle>;
    if (launches_a_bus(address)) return Greeted::none();
    DBusError error;
    dbus_error_init(&error);
    // A private connection, foveal's alone: libdbus's shared ones belong to
    // whoever else in the process takes them, and this one is closed when
    // foveal lets it go.
    ConnectionHandle connection(dbus_connection_open_private(address_without_guid(address).c_str(), &error));
    dbus_error_free(&error);
    if (!connection) return Greeted::none();
    // foveal outlives neither its parent nor its session, but a lost bus is
    // no reason to exit: the next request connects again.
    dbus_connection_set_exit_on_disconnect(connection.get(), FALSE);
    if (filter && !dbus_connection_add_filter(connection.get(), filter, filter_data, nullptr)) return Greeted::none();
    CallBatch batch;
    const std::size_t greeting = batch.send(
        connection.get(), call_message({DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, "Hello"}), timeout_ms);
    batch.wait();
    const Outcome& answer = batch.outcome(greeting);
    const char* name = nullptr;
    if (!answer.reply ||
        !dbus_message_get_args(answer.reply.get(), nullptr, DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID) ||
        !dbus_bus_set_unique_name(connection.get(), name)) {
        if (filter) dbus_connection_remove_filter(connection.get(), filter, filter_data);
        return answer.timed_out ? Greeted::out_of_time() : Greeted::none();
    }
    return Greeted::found(std::move(connection));
}

bool bus_answers(const std::string& address, int timeout_ms) {
    if (timeout_ms <= 0) return false;
    return greeted_connection(address, timeout_ms).value.has_value();
}

}  // namespace foveal::platform::linux_desktop
