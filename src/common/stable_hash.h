#pragma once

#include <cstdint>
#include <string_view>

namespace foveal::common {

// A 64-bit hash of a text that is the same in every process and on every
// machine (FNV-1a): window ids made from it are compared across requests and
// across restarts, and a test outside the program computes the same.
constexpr std::uint64_t stable_hash(std::string_view text) {
    std::uint64_t hash = 14695981039346656037ull;
    for (const char c : text) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    return hash;
}

}  // namespace foveal::common
