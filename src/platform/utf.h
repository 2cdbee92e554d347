// Conversions between the encodings that cross the platform boundary. Every
// conversion repairs what it cannot carry: ill-formed UTF-8 and unpaired UTF-16
// surrogates become U+FFFD, so what comes out is always well-formed.
#pragma once

#include <string>
#include <string_view>

namespace glance::platform {

std::u16string to_utf16(std::string_view utf8);
std::string to_utf8(std::u16string_view utf16);

// The same bytes with every ill-formed sequence replaced by U+FFFD. Returns
// false and leaves `out` untouched when the text was well-formed already.
bool repair_utf8(std::string_view text, std::string& out);

}  // namespace glance::platform
