#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "records/reply.h"

namespace foveal::snapshot {

// Most characters (extended grapheme clusters) of a window title or document.
inline constexpr std::size_t window_text_cap = 4096;

// The identity record, extended by what the application's focused window
// shows: the reason "no-window" when there is none that can be read, else the
// window's id, title and document, and the excerpt of its focused text when
// `content` (the content gate's answer) is set.
records::Reply with_window_details(records::Reply identity, platform::Platform& platform,
                                   const platform::RunningApplication& app, bool content);

// A string attribute of the window, cut to its first `window_text_cap`
// characters; nothing when it cannot be read as a string.
std::optional<std::string> window_text(platform::Platform& platform, const platform::Object& window,
                                       platform::Attribute attribute);

// The first `count` extended grapheme clusters of a text.
std::u16string_view first_characters(std::u16string_view text, std::size_t count);

}  // namespace foveal::snapshot
