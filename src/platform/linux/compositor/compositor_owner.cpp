#include "platform/linux/compositor/compositor_owner.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace foveal::platform::linux_desktop {
namespace {

// The parent of a process, from the kernel's record (the field after the
// name, which may itself hold spaces and parentheses).
std::optional<std::int32_t> parent_of(std::int64_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return std::nullopt;
    const std::size_t end = line.rfind(')');
    if (end == std::string::npos) return std::nullopt;
    std::istringstream rest(line.substr(end + 1));
    char state = 0;
    std::int32_t parent = 0;
    if (!(rest >> state >> parent)) return std::nullopt;
    return parent;
}

std::string program_of(std::int64_t pid) {
    std::error_code error;
    const auto target = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
    return error ? std::string() : target.filename().string();
}

}  // namespace

bool CompositorOwner::is_compositor(BusLink& link, const std::string& connection, int timeout_ms) {
    if (!compositor_pid_ || connection.empty()) return false;
    if (connection == checked_) return compositor_;
    CallBatch batch;
    const std::size_t asked = link.call(batch,
                                        {"org.freedesktop.DBus",
                                         "/org/freedesktop/DBus",
                                         "org.freedesktop.DBus",
                                         "GetConnectionUnixProcessID",
                                         {connection}},
                                        timeout_ms);
    batch.wait();
    const Outcome& outcome = batch.outcome(asked);
    dbus_uint32_t pid = 0;
    if (!outcome.reply ||
        !dbus_message_get_args(outcome.reply.get(), nullptr, DBUS_TYPE_UINT32, &pid, DBUS_TYPE_INVALID))
        return false;  // asked again next time
    checked_ = connection;
    // KWin's wrapper holds the Wayland socket and runs KWin as its child.
    compositor_ = static_cast<std::int64_t>(pid) == *compositor_pid_ ||
                  (parent_of(pid) == compositor_pid_ && program_of(*compositor_pid_) == "kwin_wayland_wrapper");
    return compositor_;
}

std::optional<std::int64_t> number_argument(DBusMessageIter* argument) {
    DBusBasicValue value{};
    switch (dbus_message_iter_get_arg_type(argument)) {
        case DBUS_TYPE_INT32: dbus_message_iter_get_basic(argument, &value); return value.i32;
        case DBUS_TYPE_UINT32: dbus_message_iter_get_basic(argument, &value); return value.u32;
        case DBUS_TYPE_INT64: dbus_message_iter_get_basic(argument, &value); return value.i64;
        case DBUS_TYPE_UINT64:
            dbus_message_iter_get_basic(argument, &value);
            if (value.u64 > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
            return static_cast<std::int64_t>(value.u64);
        case DBUS_TYPE_DOUBLE:
            dbus_message_iter_get_basic(argument, &value);
            if (!std::isfinite(value.dbl) || std::trunc(value.dbl) != value.dbl || std::fabs(value.dbl) > 9.0e15)
                return std::nullopt;
            return static_cast<std::int64_t>(value.dbl);
        default: return std::nullopt;
    }
}

}  // namespace foveal::platform::linux_desktop
