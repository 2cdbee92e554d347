#include "platform/linux/compositor/gnome_shell_focus.h"

#include <cstring>
#include <string>

#include "common/utf.h"

namespace foveal::platform::linux_desktop {
namespace {

constexpr auto extension_recheck = std::chrono::seconds(2);
constexpr auto shell_recheck = std::chrono::seconds(5);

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
        owner_check_.forget();
        absent_until_.reset();
    }
    if (absent_until_ && now < *absent_until_) return false;
    absent_until_.reset();
    return true;
}

void GnomeShellFocus::ask() {
    sent_.reset();
    if (!askable(std::chrono::steady_clock::now())) return;
    sent_ = std::make_unique<PendingCall>(
        session_, Call{"org.gnome.Shell", foveal_extension_path, foveal_extension_interface, "FocusedWindow"},
        gnome_shell_answer_limit_ms);
}

std::optional<CompositorAnswer> GnomeShellFocus::front() {
    const auto call = sent_or_asked(sent_, session_, [this] { ask(); });
    if (!call) return std::nullopt;
    const auto now = std::chrono::steady_clock::now();
    const Outcome& outcome = call->outcome();
    if (outcome.timed_out) return CompositorAnswer{};
    if (!outcome.reply) {
        // No shell, or a shell without the extension (it says it knows no
        // such object or method).
        absent_until_ = now + (outcome.not_running() ? shell_recheck : extension_recheck);
        return std::nullopt;
    }
    if (!owner_check_.is_compositor(session_, outcome.sender(), call->deadline().left_ms(0, session_call_timeout_ms))) {
        absent_until_ = now + shell_recheck;
        return std::nullopt;
    }
    bool valid = false;
    auto window = focused_window_in(outcome.reply.get(), valid);
    // An answer that is not the extension's names no window.
    return CompositorAnswer{true, valid ? std::move(window) : std::nullopt};
}

}  // namespace foveal::platform::linux_desktop
