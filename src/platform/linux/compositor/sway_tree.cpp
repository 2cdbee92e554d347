#include "platform/linux/compositor/sway_tree.h"

#include <cstdint>
#include <string>
#include <vector>

#include "common/utf.h"

namespace foveal::platform::linux_desktop {
namespace {

// Bounds on a tree, whatever the compositor sends.
constexpr int depth_limit = 64;
constexpr std::size_t nodes_limit = 65536;

std::string text_at(const nlohmann::json& object, const char* key, std::size_t limit) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string()) return std::string();
    return std::string(common::whole_character_prefix(found->get_ref<const std::string&>(), limit));
}

}  // namespace

std::optional<CompositorWindow> window_of(const nlohmann::json& container) {
    if (!container.is_object()) return std::nullopt;
    const std::string type = text_at(container, "type", compositor_name_limit);
    if (type != "con" && type != "floating_con") return std::nullopt;
    const auto pid = container.find("pid");
    const auto id = container.find("id");
    if (pid == container.end() || !pid->is_number_integer() || id == container.end() || !id->is_number_unsigned())
        return std::nullopt;
    const auto process = pid->get<std::int64_t>();
    if (process <= 0 || process > INT32_MAX) return std::nullopt;
    CompositorWindow window;
    window.pid = static_cast<std::int32_t>(process);
    window.id = id->get<std::uint64_t>();
    window.app_id = text_at(container, "app_id", compositor_name_limit);
    window.title = text_at(container, "name", compositor_title_limit);
    if (const auto properties = container.find("window_properties");
        properties != container.end() && properties->is_object())
        window.wm_class = text_at(*properties, "class", compositor_name_limit);
    return window;
}

std::optional<CompositorWindow> focused_window(const nlohmann::json& tree, bool& readable) {
    readable = tree.is_object() && tree.contains("nodes");
    if (!readable) return std::nullopt;
    struct Place {
        const nlohmann::json* node;
        int depth;
    };
    std::vector<Place> stack{{&tree, 0}};
    std::size_t visited = 0;
    while (!stack.empty() && visited < nodes_limit) {
        const Place place = stack.back();
        stack.pop_back();
        ++visited;
        const nlohmann::json& node = *place.node;
        if (!node.is_object()) continue;
        if (const auto focused = node.find("focused");
            focused != node.end() && focused->is_boolean() && focused->get<bool>())
            return window_of(node);
        if (place.depth >= depth_limit) continue;
        for (const char* key : {"nodes", "floating_nodes"}) {
            const auto children = node.find(key);
            if (children == node.end() || !children->is_array()) continue;
            for (const auto& child : *children) stack.push_back({&child, place.depth + 1});
        }
    }
    return std::nullopt;
}

std::optional<std::uint64_t> seat_focus(const nlohmann::json& seats) {
    if (!seats.is_array() || seats.empty() || !seats.front().is_object()) return std::nullopt;
    const auto focus = seats.front().find("focus");
    if (focus == seats.front().end() || !focus->is_number_unsigned()) return std::nullopt;
    return focus->get<std::uint64_t>();
}

}  // namespace foveal::platform::linux_desktop
