#include "snapshot/read.h"

#include "common/location.h"
#include "common/utf.h"
#include "snapshot/browser.h"
#include "snapshot/content_gate.h"
#include "snapshot/text_rules.h"
#include "snapshot/window.h"

namespace foveal::snapshot {
namespace {

using platform::RunningApplication;
using records::Reason;
using records::Reply;
using records::Request;

constexpr std::string_view login_window_id = "com.apple.loginwindow";
// A lock that cannot be told lets the request through, as a desktop without
// any lock does.
bool screen_locked(platform::Platform& platform) { return platform.screen_lock() == platform::ScreenLock::locked; }

std::string application_id(const RunningApplication& app) {
    if (auto id = app.application_id()) return std::move(*id);
    if (const auto executable = app.executable_location()) return common::last_path_component(*executable);
    return "unknown";
}

std::string application_name(const RunningApplication& app, const std::string& app_id) {
    auto name = app.localized_name();
    if (name) return std::move(*name);
    return app_id;
}

// The name is consulted only when the id has not matched.
bool excluded_by_list(const Request& request, std::string_view app_id, std::string_view app_name) {
    const auto& excluded = request.excluded_apps();
    if (excluded.empty()) return false;
    return list_contains(excluded, lower_cased(app_id)) || list_contains(excluded, lower_cased(app_name));
}

bool is_parent_process(const Request& request, const RunningApplication& app) {
    const auto own_pid = request.own_pid();
    return own_pid && *own_pid == app.process_identifier();
}

// An id or a name is cut like a window's title: a desktop's names (an
// entry's Name, a window class) have no length limit of their own. The gates
// have seen them whole.
std::string reported_name(std::string text) {
    // Every character takes at least one byte.
    if (text.size() <= window_text_cap) return text;
    return common::to_utf8(first_characters(common::to_utf16(text), window_text_cap));
}

Reply identity_record(const RunningApplication& app, std::string app_id, std::string app_name, bool browser) {
    Reply reply;
    reply.app_id = reported_name(std::move(app_id));
    reply.app_name = reported_name(std::move(app_name));
    reply.pid = app.process_identifier();
    reply.browser = browser;
    return reply;
}

// Without the permission the window cannot be asked, and the allowed editor
// is told why its text is missing.
Reply without_permission(Reply identity, bool content) {
    identity.reason = Reason::permission;
    if (content) identity.content = records::ContentRecord::permission();
    return identity;
}

}  // namespace

Reply read(const Request& request, platform::Platform& platform) {
    if (screen_locked(platform)) return Reply::with_reason(Reason::locked);
    const auto app = platform.frontmost_application();
    if (!app) return Reply::with_reason(Reason::no_window);
    std::string app_id = application_id(*app);
    if (texts_equal(app_id, login_window_id)) return Reply::with_reason(Reason::locked);
    std::string app_name = application_name(*app, app_id);
    if (excluded_by_list(request, app_id, app_name)) return Reply::with_reason(Reason::excluded);
    if (is_parent_process(request, *app)) return Reply::with_reason(Reason::excluded);

    const bool browser = classify_browser(*app, app_id);
    Reply identity = identity_record(*app, std::move(app_id), std::move(app_name), browser);
    if (browser) return identity;
    if (request.identity_only()) return identity;
    const bool content = content_allowed(*identity.app_id, platform.content_application_id(), request);
    if (!platform.process_trusted()) return without_permission(std::move(identity), content);
    return with_window_details(std::move(identity), platform, *app, content);
}

}  // namespace foveal::snapshot
