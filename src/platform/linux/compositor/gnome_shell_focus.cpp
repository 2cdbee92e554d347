#include "platform/linux/compositor/gnome_shell_focus.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "common/utf.h"
#include "platform/linux/dbus/bus_names.h"

namespace foveal::platform::linux_desktop {
namespace {

constexpr auto extension_recheck = std::chrono::seconds(2);
constexpr auto shell_recheck = std::chrono::seconds(5);

// Names GNOME Shell's connection owns, or waits for while another client
// holds them: the shell's own, and mutter's, which it takes on the same
// connection.
constexpr const char* shell_names[] = {"org.gnome.Shell", "org.gnome.Mutter.DisplayConfig",
                                       "org.gnome.Mutter.IdleMonitor"};
// Connections asked for their process, at most.
constexpr std::size_t queued_owners_limit = 16;

// The unique names of a ListQueuedOwners reply (as), added to `names`
// without repeats.
void add_queued_owners(DBusMessage* reply, std::vector<std::string>& names) {
    DBusMessageIter arguments;
    if (!reply || !dbus_message_iter_init(reply, &arguments) ||
        dbus_message_iter_get_arg_type(&arguments) != DBUS_TYPE_ARRAY ||
        dbus_message_iter_get_element_type(&arguments) != DBUS_TYPE_STRING)
        return;
    DBusMessageIter items;
    dbus_message_iter_recurse(&arguments, &items);
    for (; dbus_message_iter_get_arg_type(&items) == DBUS_TYPE_STRING && names.size() < queued_owners_limit;
         dbus_message_iter_next(&items)) {
        const char* name = nullptr;
        dbus_message_iter_get_basic(&items, &name);
        if (name && *name == ':' && std::find(names.begin(), names.end(), name) == names.end())
            names.emplace_back(name);
    }
}

}  // namespace

std::optional<CompositorWindow> focused_window_in(DBusMessage* reply, bool& valid) {
    valid = false;
    DBusMessageIter arguments;
    if (!reply || !dbus_message_iter_init(reply, &arguments) ||
        dbus_message_iter_get_arg_type(&arguments) != DBUS_TYPE_ARRAY)
        return std::nullopt;
    CompositorWindow window;
    std::optional<std::int64_t> pid;
    const std::size_t entries = read_dictionary(&arguments, [&](const char* key, DBusMessageIter* value) {
        if (!value) return;
        const char* text = nullptr;
        if (dbus_message_iter_get_arg_type(value) == DBUS_TYPE_STRING) dbus_message_iter_get_basic(value, &text);
        if (std::strcmp(key, "pid") == 0) pid = number_argument(value);
        else if (std::strcmp(key, "id") == 0) {
            if (dbus_message_iter_get_arg_type(value) == DBUS_TYPE_UINT64) {
                dbus_uint64_t id = 0;
                dbus_message_iter_get_basic(value, &id);
                window.id = id;
            }
        } else if (text && std::strcmp(key, "app-id") == 0)
            window.app_id = common::whole_character_prefix(text, compositor_name_limit);
        else if (text && std::strcmp(key, "wm-class") == 0)
            window.wm_class = common::whole_character_prefix(text, compositor_name_limit);
        else if (text && std::strcmp(key, "title") == 0)
            window.title = common::whole_character_prefix(text, compositor_title_limit);
    });
    if (entries == 0) {
        valid = true;
        return std::nullopt;
    }
    if (!pid || *pid <= 0 || *pid > INT32_MAX) return std::nullopt;
    valid = true;
    window.pid = static_cast<std::int32_t>(*pid);
    // The tracker names the entry by its file; its id is the name without
    // the suffix.
    constexpr std::string_view suffix = ".desktop";
    if (window.app_id.size() > suffix.size() && window.app_id.ends_with(suffix))
        window.app_id.resize(window.app_id.size() - suffix.size());
    return window;
}

bool GnomeShellFocus::askable(std::chrono::steady_clock::time_point now) {
    if (!session_.connected()) return false;
    if (connection_ != session_.connections()) {
        connection_ = session_.connections();
        shell_.clear();
        absent_until_.reset();
    }
    if (absent_until_ && now < *absent_until_) return false;
    absent_until_.reset();
    return true;
}

bool GnomeShellFocus::find_shell(common::Deadline deadline) {
    if (!compositor_pid_) return false;
    CallBatch queues;
    for (const char* name : shell_names)
        session_.call(queues, {DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, "ListQueuedOwners", {name}},
                      deadline.left_ms(0, session_call_timeout_ms));
    queues.wait();
    std::vector<std::string> connections;
    for (std::size_t i = 0; i < std::size(shell_names); ++i)
        add_queued_owners(queues.outcome(i).reply.get(), connections);
    if (connections.empty()) return false;
    CallBatch processes;
    for (const std::string& connection : connections)
        session_.call(
            processes,
            {DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, "GetConnectionUnixProcessID", {connection}},
            deadline.left_ms(0, session_call_timeout_ms));
    processes.wait();
    for (std::size_t i = 0; i < connections.size(); ++i) {
        const auto pid = number_in(processes.outcome(i).reply.get());
        if (pid && static_cast<std::int64_t>(*pid) == *compositor_pid_) {
            shell_ = connections[i];
            // The extension announces each change of focus or title: heard
            // on this connection, it ends a request's wait for a change (the
            // snapshot after it asks FocusedWindow() as always).
            session_.add_match("type='signal',sender='" + shell_ + "',path='" + foveal_extension_path +
                               "',interface='" + foveal_extension_interface + "',member='FocusedWindowChanged'");
            return true;
        }
    }
    return false;
}

void GnomeShellFocus::ask() {
    sent_.reset();
    if (shell_.empty() || !askable(std::chrono::steady_clock::now())) return;
    sent_ = std::make_unique<PendingCall>(
        session_, Call{shell_, foveal_extension_path, foveal_extension_interface, "FocusedWindow"},
        gnome_shell_answer_limit_ms);
}

std::optional<CompositorAnswer> GnomeShellFocus::front() {
    auto now = std::chrono::steady_clock::now();
    if (!sent_ && askable(now) && shell_.empty() && !find_shell(session_.within(gnome_shell_answer_limit_ms))) {
        absent_until_ = now + shell_recheck;
        return std::nullopt;
    }
    const auto call = sent_or_asked(sent_, session_, [this] { ask(); });
    if (!call) return std::nullopt;
    now = std::chrono::steady_clock::now();
    const Outcome& outcome = call->outcome();
    if (outcome.timed_out) return CompositorAnswer{};
    if (!outcome.reply) {
        // The shell's connection is gone (the shell ended): it is looked
        // for again. Or a shell without the extension (it says it knows no
        // such object or method).
        if (outcome.not_running()) shell_.clear();
        absent_until_ = now + (outcome.not_running() ? shell_recheck : extension_recheck);
        return std::nullopt;
    }
    bool valid = false;
    auto window = focused_window_in(outcome.reply.get(), valid);
    // An answer that is not the extension's names no window.
    return CompositorAnswer{true, valid ? std::move(window) : std::nullopt};
}

}  // namespace foveal::platform::linux_desktop
