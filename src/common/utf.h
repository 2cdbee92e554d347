// Conversions between the encodings that cross the platform boundary. Every
// conversion repairs what it cannot carry: ill-formed UTF-8 and unpaired UTF-16
// surrogates become U+FFFD, so what comes out is always well-formed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace foveal::common {

std::u16string to_utf16(std::string_view utf8);
std::string to_utf8(std::u16string_view utf16);

// How many bytes from `from` on are ASCII, tested eight at a time: request
// lines and ids are almost all ASCII, and a line may hold 64 KiB.
inline std::size_t ascii_run(std::string_view text, std::size_t from = 0) {
    std::size_t i = from;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + i, 8);
        if (word & 0x8080808080808080u) break;
    }
    while (i < text.size() && static_cast<unsigned char>(text[i]) < 0x80) ++i;
    return i - from;
}

// The first `limit` bytes of UTF-8 `text`, cut back to the first byte of the
// character the limit falls in: what is kept of a name is whole characters.
inline std::string_view whole_character_prefix(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) return text;
    std::size_t length = limit;
    while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
    return text.substr(0, length);
}
// The same of a C string, looked at only as far as the limit: a name a bus
// hands over may be 100 MB.
inline std::string_view whole_character_prefix(const char* text, std::size_t limit) {
    return text ? whole_character_prefix(std::string_view(text, strnlen(text, limit + 1)), limit) : std::string_view();
}

// The same bytes with every ill-formed sequence replaced by U+FFFD. Returns
// false and leaves `out` untouched when the text was well-formed already.
bool repair_utf8(std::string_view text, std::string& out);

}  // namespace foveal::common
