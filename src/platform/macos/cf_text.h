// Texts between Core Foundation strings and foveal's own.
#pragma once

#include <string>
#include <string_view>

#include <CoreFoundation/CoreFoundation.h>

#include "platform/macos/cf_handle.h"

namespace foveal::macos {

// The string's UTF-16 code units, unpaired surrogates included. `string` is
// borrowed.
std::u16string utf16_of(CFStringRef string);
// The string as UTF-8, unpaired surrogates as U+FFFD.
std::string utf8_of(CFStringRef string);
// A new string holding `text`; nothing when it is not well-formed UTF-8.
Owned<CFStringRef> make_string(std::string_view text);

}  // namespace foveal::macos
