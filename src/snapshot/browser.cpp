#include "snapshot/browser.h"

#include <array>
#include <string>
#include <vector>

#include "snapshot/text_rules.h"

namespace foveal::snapshot {
namespace {

// Fragments of browser ids, tested in this order. They match anywhere in the
// id, inside longer words too: a false "browser" costs only window details,
// a missed one would report a browser's window.
constexpr std::array<std::string_view, 9> browser_names = {"chrome", "chromium", "safari", "firefox", "edge",
                                                           "brave",  "opera",    "arc",    "zen"};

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

bool classify_browser(const platform::RunningApplication& app, std::string_view app_id) {
    return declares_web_scheme(app.url_schemes()) || has_browser_name(app_id);
}

}  // namespace foveal::snapshot
