// The bytes of a JSON string body that stand for themselves, found eight at a
// time: request lines may hold 64 KiB, and replies carry up to 16 KiB of text.
#pragma once

#include <cstdint>
#include <cstring>

namespace glance::channel {

// The end of the leading bytes in [at, end) that are printable ASCII other
// than '"' and '\'. Whole words are skipped while none of their bytes is
// another; the last few bytes are tested one by one.
inline const char* plain_json_run(const char* at, const char* end) {
    constexpr std::uint64_t ones = 0x0101010101010101u;
    constexpr std::uint64_t highs = 0x8080808080808080u;
    auto has_zero = [](std::uint64_t w) { return (w - ones) & ~w & highs; };
    for (; end - at >= 8; at += 8) {
        std::uint64_t word;
        std::memcpy(&word, at, 8);
        const std::uint64_t special = ((word - ones * 0x20) & ~word & highs) |  // a byte below 0x20
                                      has_zero(word ^ (ones * '"')) | has_zero(word ^ (ones * '\\')) |
                                      (word & highs);
        if (special) break;
    }
    while (at != end) {
        const auto c = static_cast<unsigned char>(*at);
        if (c < 0x20 || c == '"' || c == '\\' || c >= 0x80) break;
        ++at;
    }
    return at;
}

}  // namespace glance::channel
