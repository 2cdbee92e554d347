#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "channel/reply.h"
#include "channel/request.h"
#include "platform/platform.h"

namespace glance::snapshot {

// Most characters (extended grapheme clusters) of a window title or document.
inline constexpr std::size_t window_text_cap = 4096;

// The identity record of a non-browser, extended by what the focused window
// and the content gate allow: nothing more for `identityOnly`, the reason
// "permission" or "no-window", or the window's id, title, document and content.
channel::Reply with_window_details(channel::Reply identity, const channel::Request& request,
                                   platform::Platform& platform, const platform::RunningApplication& app);

// A string attribute of the window, cut to its first `window_text_cap`
// characters; nothing when it cannot be read as a string.
std::optional<std::string> window_text(platform::Platform& platform, const platform::Object& window,
                                       std::string_view attribute);

// The first `count` extended grapheme clusters of a text.
std::u16string_view first_characters(std::u16string_view text, std::size_t count);

}  // namespace glance::snapshot
