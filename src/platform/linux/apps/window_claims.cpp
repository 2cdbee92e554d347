#include "platform/linux/apps/window_claims.h"

namespace foveal::platform::linux_desktop {

WindowClaims window_class_names(std::string_view value) {
    WindowClaims claims;
    const auto first_end = value.find('\0');
    const std::string_view instance = value.substr(0, first_end);
    if (!instance.empty()) claims.instance_name = std::string(instance);
    if (first_end == std::string_view::npos) return claims;
    std::string_view rest = value.substr(first_end + 1);
    rest = rest.substr(0, rest.find('\0'));
    if (!rest.empty()) claims.class_name = std::string(rest);
    return claims;
}

}  // namespace foveal::platform::linux_desktop
