// What sway's JSON says of windows: a container's facts, and the focused
// window of a layout tree (GET_TREE's reply).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/linux/compositor/compositor_window.h"

namespace foveal::platform::linux_desktop {

// A container that is a window (a view with a process): its process, app_id
// (a Wayland client's) or X11 class (an XWayland window's), name and id.
// Nothing for a workspace, an output or a container that holds no view.
std::optional<CompositorWindow> window_of(const nlohmann::json& container);

// The focused window of the tree. Nothing when the focus is on no window
// (an empty workspace) or the tree is not one: `readable` tells the two
// apart.
std::optional<CompositorWindow> focused_window(const nlohmann::json& tree, bool& readable);

// The node the first seat of a GET_SEATS reply has its focus on (a window,
// or a workspace when it is empty); nothing when the reply says none.
std::optional<std::uint64_t> seat_focus(const nlohmann::json& seats);

}  // namespace foveal::platform::linux_desktop
