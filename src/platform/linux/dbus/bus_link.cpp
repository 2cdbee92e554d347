#include "platform/linux/dbus/bus_link.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string_view>

#include <sys/ioctl.h>

namespace foveal::platform::linux_desktop {
namespace {

// Escapes a file path as a D-Bus address value: bytes outside the
// unreserved set become %XX.
std::string escaped_address_value(std::string_view value) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string escaped;
    for (const unsigned char c : value) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '_' || c == '/' || c == '.' || c == '\\' || c == '*';
        if (plain) {
            escaped += static_cast<char>(c);
        } else {
            escaped += '%';
            escaped += hex[c >> 4];
            escaped += hex[c & 0xf];
        }
    }
    return escaped;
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

MessageHandle method_call(const Call& call) {
    MessageHandle message(dbus_message_new_method_call(call.service, call.path, call.interface, call.method));
    if (!message) return nullptr;
    dbus_message_set_auto_start(message.get(), FALSE);
    if (call.argument && !dbus_message_append_args(message.get(), DBUS_TYPE_STRING, &call.argument, DBUS_TYPE_INVALID))
        return nullptr;
    if (call.second_argument &&
        !dbus_message_append_args(message.get(), DBUS_TYPE_STRING, &call.second_argument, DBUS_TYPE_INVALID))
        return nullptr;
    if (call.number) {
        const dbus_uint32_t number = *call.number;
        if (!dbus_message_append_args(message.get(), DBUS_TYPE_UINT32, &number, DBUS_TYPE_INVALID)) return nullptr;
    }
    return message;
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

std::optional<bool> boolean_reply(DBusMessage* message) {
    dbus_bool_t value = FALSE;
    if (!message || !dbus_message_get_args(message, nullptr, DBUS_TYPE_BOOLEAN, &value, DBUS_TYPE_INVALID))
        return std::nullopt;
    return value != FALSE;
}

std::optional<std::string> text_reply(DBusMessage* message) {
    if (!message) return std::nullopt;
    DBusMessageIter arguments;
    if (!dbus_message_iter_init(message, &arguments)) return std::nullopt;
    const int type = dbus_message_iter_get_arg_type(&arguments);
    if (type != DBUS_TYPE_STRING && type != DBUS_TYPE_OBJECT_PATH) return std::nullopt;
    const char* text = nullptr;
    dbus_message_iter_get_basic(&arguments, &text);
    if (!text || !*text) return std::nullopt;
    return std::string(text);
}

std::optional<bool> boxed_boolean_reply(DBusMessage* message) {
    if (!message) return std::nullopt;
    DBusMessageIter arguments;
    if (!dbus_message_iter_init(message, &arguments) || dbus_message_iter_get_arg_type(&arguments) != DBUS_TYPE_VARIANT)
        return std::nullopt;
    DBusMessageIter boxed;
    dbus_message_iter_recurse(&arguments, &boxed);
    if (dbus_message_iter_get_arg_type(&boxed) != DBUS_TYPE_BOOLEAN) return std::nullopt;
    dbus_bool_t value = FALSE;
    dbus_message_iter_get_basic(&boxed, &value);
    return value != FALSE;
}

std::optional<std::string> first_text(DBusMessage* message) {
    DBusMessageIter arguments;
    if (!message || !dbus_message_iter_init(message, &arguments) ||
        dbus_message_iter_get_arg_type(&arguments) != DBUS_TYPE_STRING)
        return std::nullopt;
    const char* text = nullptr;
    dbus_message_iter_get_basic(&arguments, &text);
    return std::string(text ? text : "");
}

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
    std::size_t entry_start = 0;
    while (entry_start <= address.size()) {
        const std::size_t entry_end = std::min(address.find(';', entry_start), address.size());
        const std::string_view entry(address.data() + entry_start, entry_end - entry_start);
        const std::size_t colon = entry.find(':');
        if (!entry.empty()) {
            if (!kept.empty()) kept += ';';
            if (colon == std::string_view::npos) {
                kept += entry;
            } else {
                kept += entry.substr(0, colon + 1);
                bool first = true;
                std::size_t start = colon + 1;
                while (start <= entry.size()) {
                    const std::size_t end = std::min(entry.find(',', start), entry.size());
                    const std::string_view pair = entry.substr(start, end - start);
                    if (!pair.empty() && !pair.starts_with("guid=")) {
                        if (!first) kept += ',';
                        kept += pair;
                        first = false;
                    }
                    start = end + 1;
                }
            }
        }
        entry_start = entry_end + 1;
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
    return batch.send(connection_.get(), method_call(call), call_ms(timeout_ms), &order_);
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
        connection.get(),
        MessageHandle(dbus_message_new_method_call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, "Hello")),
        timeout_ms);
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
