// What a window says about the application that made it: the names the
// desktop-entry index matches against.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace foveal::platform::linux_desktop {

struct WindowClaims {
    std::optional<std::string> application_id;  // _GTK_APPLICATION_ID
    std::optional<std::string> instance_name;   // WM_CLASS, first part
    std::optional<std::string> class_name;      // WM_CLASS, second part
};

// Splits a WM_CLASS value ("instance\0class\0") into its two names.
WindowClaims window_class_names(std::string_view value);

}  // namespace foveal::platform::linux_desktop
