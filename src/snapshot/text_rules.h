// How texts are compared wherever an application id, a name or a URL scheme
// is matched: case-sensitive equality under canonical equivalence, lower-casing
// that maps each scalar on its own, and first-match list containment.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace foveal::snapshot {

// Equal when the texts are canonically equivalent (equal after NFC).
bool texts_equal(std::string_view a, std::string_view b);

// Each Unicode scalar replaced by its full lower-case mapping, independent of
// any locale and of the neighbouring characters.
std::string lower_cased(std::string_view text);

// Some entry of the list is equal to the text; entries are compared in list
// order, and the search stops at the first equal one.
bool list_contains(std::span<const std::string_view> list, std::string_view text);
bool list_contains(std::span<const std::string> list, std::string_view text);

}  // namespace foveal::snapshot
