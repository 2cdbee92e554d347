#include "common/stable_hash.h"

#include <gtest/gtest.h>

namespace foveal::common {
namespace {

// Window ids in replies are these values: they must not change between
// builds, and the real-applications check computes them on its own.
TEST(StableHash, IsFnv1aOfTheBytes) {
    struct Case {
        std::string_view text;
        std::uint64_t hash;
    };
    const Case cases[] = {
        {"", 0xcbf29ce484222325ull},
        {"a", 0xaf63dc4c8601ec8cull},
        {"foobar", 0x85944171f73967e8ull},
        // Bytes above 127 count as themselves, whatever the sign of char.
        {"\xF0\x9F\x91\x8B", 0xfee7423874edd4e8ull},
    };
    for (const auto& c : cases) EXPECT_EQ(stable_hash(c.text), c.hash) << c.text;
}

}  // namespace
}  // namespace foveal::common
