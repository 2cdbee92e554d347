#include "platform/macos/cf_text.h"

#include "common/utf.h"

namespace foveal::macos {

std::u16string utf16_of(CFStringRef string) {
    const CFIndex length = CFStringGetLength(string);
    std::u16string units(static_cast<std::size_t>(length), u'\0');
    // UniChar and char16_t are both 16-bit code units.
    static_assert(sizeof(UniChar) == sizeof(char16_t));
    if (length > 0) CFStringGetCharacters(string, CFRangeMake(0, length), reinterpret_cast<UniChar*>(units.data()));
    return units;
}

std::string utf8_of(CFStringRef string) { return common::to_utf8(utf16_of(string)); }

Owned<CFStringRef> make_string(std::string_view text) {
    return Owned<CFStringRef>(CFStringCreateWithBytes(kCFAllocatorDefault, reinterpret_cast<const UInt8*>(text.data()),
                                                      static_cast<CFIndex>(text.size()), kCFStringEncodingUTF8, false));
}

}  // namespace foveal::macos
