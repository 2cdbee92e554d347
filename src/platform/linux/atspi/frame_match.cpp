#include "platform/linux/atspi/frame_match.h"

#include <vector>

namespace foveal::platform::linux_desktop {
namespace {

// The one index of `candidates` that is active, else the only candidate.
std::optional<std::size_t> sole_or_active(std::span<const FrameFacts> frames,
                                          const std::vector<std::size_t>& candidates) {
    if (candidates.size() == 1) return candidates.front();
    std::optional<std::size_t> active;
    for (const std::size_t i : candidates) {
        if (!frames[i].active) continue;
        if (active) return std::nullopt;
        active = i;
    }
    return active;
}

}  // namespace

std::optional<std::size_t> frame_of_window(std::span<const FrameFacts> frames,
                                           const std::optional<std::string>& title) {
    std::vector<std::size_t> named;
    std::vector<std::size_t> active;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const FrameFacts& frame = frames[i];
        if (!frame.active && !frame.showing) continue;
        if (frame.active) active.push_back(i);
        if (title && frame.name == *title) named.push_back(i);
    }
    // With A active as "x" and B showing as "y", title "y" gives B. Two showing frames named "y",
    // neither active, give nothing even while A is active.
    if (!named.empty()) return sole_or_active(frames, named);
    if (active.size() == 1) return active.front();
    return std::nullopt;
}

std::optional<std::size_t> frame_named(std::span<const FrameFacts> frames, const std::string& title) {
    std::vector<std::size_t> named;
    for (std::size_t i = 0; i < frames.size(); ++i)
        if ((frames[i].active || frames[i].showing) && frames[i].name == title) named.push_back(i);
    if (named.empty()) return std::nullopt;
    return sole_or_active(frames, named);
}

std::optional<std::size_t> frame_of_compositor_window(std::span<const FrameFacts> frames, const std::string& title) {
    if (const auto named = frame_named(frames, title)) return named;
    std::vector<std::size_t> shown;
    std::optional<std::size_t> beginning;
    std::size_t longest = 0;
    bool tied = false;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const FrameFacts& frame = frames[i];
        if (!frame.active && !frame.showing) continue;
        shown.push_back(i);
        if (!frame.name || frame.name->empty() || !title.starts_with(*frame.name)) continue;
        if (frame.name->size() == longest) tied = true;
        if (frame.name->size() > longest) {
            longest = frame.name->size();
            beginning = i;
            tied = false;
        }
    }
    if (beginning && !tied) return beginning;
    // The only frame the process has at all: a hidden one may be the
    // window in front, not yet shown as the toolkit tells it.
    if (shown.size() == 1 && frames.size() == 1) return shown.front();
    return std::nullopt;
}

}  // namespace foveal::platform::linux_desktop
