#include "snapshot/text_rules.h"

#include <algorithm>
#include <optional>

#include <unicode/bytestream.h>
#include <unicode/normalizer2.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include "common/utf.h"

namespace foveal::snapshot {
namespace {

bool is_ascii(std::string_view text) { return common::ascii_run(text) == text.size(); }

std::string nfc(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(status);
    std::string out;
    if (U_FAILURE(status)) return std::string(text);
    icu::StringByteSink<std::string> sink(&out, static_cast<int32_t>(text.size()));
    normalizer->normalizeUTF8(0, icu::StringPiece(text.data(), static_cast<int32_t>(text.size())), sink, nullptr,
                              status);
    return U_SUCCESS(status) ? out : std::string(text);
}

// One scalar's full lower-case mapping. ICU's root locale applies no language
// rules; a lone scalar has no neighbours, so no context rule (final sigma)
// can apply either.
void append_lower(UChar32 c, std::string& out) {
    UChar source[U16_MAX_LENGTH];
    int32_t source_length = 0;
    U16_APPEND_UNSAFE(source, source_length, c);
    // Full mappings are at most three code points long.
    UChar lower[8];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t lower_length = u_strToLower(lower, 8, source, source_length, "", &status);
    char bytes[32];
    int32_t written = 0;
    if (U_SUCCESS(status)) u_strToUTF8(bytes, sizeof bytes, &written, lower, lower_length, &status);
    if (U_FAILURE(status)) {
        written = 0;
        U8_APPEND_UNSAFE(bytes, written, c);
    }
    out.append(bytes, static_cast<std::size_t>(written));
}

}  // namespace

namespace {

// Compares entries with one text, whose normal form is computed at most once.
class EqualTo {
public:
    explicit EqualTo(std::string_view text) : text_(text), ascii_(is_ascii(text)) {}

    bool operator()(std::string_view entry) {
        if (entry == text_) return true;
        // ASCII text is its own normal form, so two differing ASCII texts differ.
        if (ascii_ && is_ascii(entry)) return false;
        if (!normal_) normal_ = nfc(text_);
        return nfc(entry) == *normal_;
    }

private:
    std::string_view text_;
    bool ascii_;
    std::optional<std::string> normal_;
};

template <typename Entry>
bool contains(std::span<const Entry> list, std::string_view text) {
    EqualTo equal(text);
    for (const auto& entry : list)
        if (equal(entry)) return true;
    return false;
}

}  // namespace

bool texts_equal(std::string_view a, std::string_view b) { return EqualTo(b)(a); }

std::string lower_cased(std::string_view text) {
    // Ids are mostly ASCII, whose mapping is A-Z to a-z: an ASCII text is
    // mapped in place without ICU.
    if (is_ascii(text)) {
        std::string out(text);
        for (char& c : out)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
        return out;
    }
    std::string out;
    out.reserve(text.size());
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    for (int32_t i = 0; i < length;) {
        const unsigned char byte = bytes[i];
        if (byte < 0x80) {
            // ASCII's mapping is A-Z to a-z; ids are mostly ASCII, so spare ICU.
            out.push_back(static_cast<char>(byte >= 'A' && byte <= 'Z' ? byte + ('a' - 'A') : byte));
            ++i;
            continue;
        }
        UChar32 c;
        U8_NEXT_OR_FFFD(bytes, i, length, c);
        append_lower(c, out);
    }
    return out;
}

bool list_contains(std::span<const std::string_view> list, std::string_view text) { return contains(list, text); }

bool list_contains(std::span<const std::string> list, std::string_view text) { return contains(list, text); }

}  // namespace foveal::snapshot
