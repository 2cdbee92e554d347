#include "snapshot/browser.h"

#include <array>

#include "common/json_values.h"
#include "snapshot/text_rules.h"

namespace foveal::snapshot {
namespace {

using platform::PropertyValue;

// Fragments of browser ids, tested in this order. They match anywhere in the
// id, inside longer words too: a false "browser" costs only window details,
// a missed one would report a browser's window.
constexpr std::array<std::string_view, 9> browser_names = {"chrome", "chromium", "safari", "firefox", "edge",
                                                           "brave",  "opera",    "arc",    "zen"};

bool is_list_of_maps(const PropertyValue& value) {
    if (!value.is_array()) return false;
    for (const auto& entry : value)
        if (!entry.is_object()) return false;
    return true;
}

// A map without the key, or whose value is not a list of strings, adds nothing.
void append_schemes(const PropertyValue& url_type, std::vector<std::string>& schemes) {
    const auto* declared = common::present_member(url_type, "CFBundleURLSchemes");
    const auto list = declared ? common::string_list(*declared) : std::nullopt;
    if (list) schemes.insert(schemes.end(), list->begin(), list->end());
}

bool declares_web_scheme(const std::vector<std::string>& schemes) {
    return list_contains(schemes, "http") || list_contains(schemes, "https");
}

bool has_browser_name(std::string_view app_id) {
    const std::string lower = lower_cased(app_id);
    for (const auto name : browser_names)
        if (lower.find(name) != std::string::npos) return true;
    return false;
}

}  // namespace

std::vector<std::string> declared_url_schemes(platform::Platform& platform, const platform::RunningApplication& app) {
    std::vector<std::string> schemes;
    const auto location = app.bundle_location();
    if (!location) return schemes;
    const auto bundle = platform.open_bundle(*location);
    if (!bundle) return schemes;
    const auto url_types = bundle->info_value("CFBundleURLTypes");
    if (!url_types || !is_list_of_maps(*url_types)) return schemes;
    for (const auto& url_type : *url_types) append_schemes(url_type, schemes);
    return schemes;
}

bool classify_browser(platform::Platform& platform, const platform::RunningApplication& app, std::string_view app_id) {
    return declares_web_scheme(declared_url_schemes(platform, app)) || has_browser_name(app_id);
}

}  // namespace foveal::snapshot
