#include "snapshot/read.h"

#include "platform/location.h"
#include "snapshot/browser.h"
#include "snapshot/text_rules.h"
#include "snapshot/window.h"

namespace glance::snapshot {
namespace {

using channel::Reason;
using channel::Reply;
using platform::RunningApplication;

constexpr std::string_view login_window_id = "com.apple.loginwindow";
constexpr std::string_view screen_locked_key = "CGSSessionScreenIsLocked";

bool screen_locked(platform::Platform& platform) {
    const auto session = platform.session_dictionary();
    if (!session) return false;
    const auto locked = session->value(screen_locked_key);
    return locked && locked->is_boolean() && locked->get<bool>();
}

std::string application_id(const RunningApplication& app) {
    if (auto id = app.bundle_identifier()) return std::move(*id);
    if (const auto executable = app.executable_location()) return platform::last_path_component(*executable);
    return "unknown";
}

std::string application_name(const RunningApplication& app, const std::string& app_id) {
    auto name = app.localized_name();
    return name ? std::move(*name) : app_id;
}

// The name is consulted only when the id has not matched.
bool excluded_by_list(const channel::Request& request, std::string_view app_id, std::string_view app_name) {
    const auto& excluded = request.excluded_apps();
    if (excluded.empty()) return false;
    return list_contains(excluded, lower_cased(app_id)) || list_contains(excluded, lower_cased(app_name));
}

bool is_parent_process(const channel::Request& request, const RunningApplication& app) {
    const auto own_pid = request.own_pid();
    return own_pid && *own_pid == app.process_identifier();
}

Reply identity_record(const RunningApplication& app, std::string app_id, std::string app_name, bool browser) {
    Reply reply;
    reply.app_id = std::move(app_id);
    reply.app_name = std::move(app_name);
    reply.pid = app.process_identifier();
    reply.browser = browser;
    return reply;
}

}  // namespace

Reply read(const channel::Request& request, platform::Platform& platform) {
    if (screen_locked(platform)) return Reply::with_reason(Reason::locked);
    const auto app = platform.frontmost_application();
    if (!app) return Reply::with_reason(Reason::no_window);
    std::string app_id = application_id(*app);
    if (texts_equal(app_id, login_window_id)) return Reply::with_reason(Reason::locked);
    std::string app_name = application_name(*app, app_id);
    if (excluded_by_list(request, app_id, app_name)) return Reply::with_reason(Reason::excluded);
    if (is_parent_process(request, *app)) return Reply::with_reason(Reason::excluded);

    const bool browser = classify_browser(platform, *app, app_id);
    Reply identity = identity_record(*app, std::move(app_id), std::move(app_name), browser);
    if (browser) return identity;
    return with_window_details(std::move(identity), request, platform, *app);
}

}  // namespace glance::snapshot
