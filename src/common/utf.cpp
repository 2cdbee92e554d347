#include "common/utf.h"

#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

namespace foveal::common {

std::u16string to_utf16(std::string_view utf8) {
    std::u16string out;
    if (utf8.empty()) return out;
    // A UTF-8 text never needs more UTF-16 units than it has bytes.
    out.resize(utf8.size());
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &length, utf8.data(),
                         static_cast<int32_t>(utf8.size()), 0xFFFD, nullptr, &status);
    out.resize(U_SUCCESS(status) ? static_cast<std::size_t>(length) : 0);
    return out;
}

std::string to_utf8(std::u16string_view utf16) {
    // One code unit never takes more than three bytes: written in place, then
    // cut to what was written.
    std::string out(3 * utf16.size(), '\0');
    auto* bytes = reinterpret_cast<uint8_t*>(out.data());
    const auto length = static_cast<int32_t>(utf16.size());
    int32_t written = 0;
    for (int32_t i = 0; i < length;) {
        UChar32 c;
        U16_NEXT_OR_FFFD(utf16.data(), i, length, c);
        U8_APPEND_UNSAFE(bytes, written, c);
    }
    out.resize(static_cast<std::size_t>(written));
    return out;
}

bool repair_utf8(std::string_view text, std::string& out) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    int32_t i = 0;
    // Most lines are well-formed: find the first fault before copying anything.
    while (i < length) {
        i += static_cast<int32_t>(ascii_run(text, static_cast<std::size_t>(i)));
        if (i == length) break;
        const int32_t start = i;
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        if (c < 0) {
            i = start;
            break;
        }
    }
    if (i == length) return false;
    std::string repaired(text.substr(0, static_cast<std::size_t>(i)));
    repaired.reserve(text.size() + 16);
    while (i < length) {
        const int32_t start = i;
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        if (c < 0) repaired.append("\xEF\xBF\xBD");
        else repaired.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
    }
    out = std::move(repaired);
    return true;
}

}  // namespace foveal::common
