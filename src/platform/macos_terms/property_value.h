// The macOS-shaped backends (macOS itself and the scripted desktop, which
// stands in for it) answer from macOS's property lists and accessibility
// names; the folder holds the rules they share for reading those, so that
// both translate into foveal's terms the same way.
#pragma once

#include <nlohmann/json.hpp>

namespace foveal::macos_terms {

// A value from one of macOS's property lists: the session dictionary and a
// bundle's information dictionary. Their shapes (maps with string keys,
// lists, strings, numbers, Booleans) are exactly JSON's; null stands for
// whatever has no such shape.
using PropertyValue = nlohmann::json;

}  // namespace foveal::macos_terms
