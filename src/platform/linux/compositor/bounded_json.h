// JSON from a compositor, parsed within bounds: what the compositor sends is
// whatever its clients made it (any client of sway's socket can mark a
// window or give it a title), and a document nested a million deep costs a
// plain parse hundreds of megabytes before it could be looked at.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace foveal::platform::linux_desktop {

// Nesting deeper than this is refused while parsing: a window tree is a few
// levels of containers, each an object holding an array.
inline constexpr std::size_t compositor_json_depth_limit = 256;
// Every string (a title, a mark) is kept to its first this many bytes, cut
// back to a whole UTF-8 character: as much as an accessible window name.
inline constexpr std::size_t compositor_text_limit = 64 * 1024;

// The document, or a discarded value when it is no JSON or nests too deep.
nlohmann::json parse_bounded_json(std::string_view text);

}  // namespace foveal::platform::linux_desktop
