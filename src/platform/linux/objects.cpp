/*
 * Gives an accessible object an identity that holds across separate handles to it, and wraps
 * objects and text as attribute results.
 */
#include "platform/linux/objects.h"

#include <memory>

#include "common/utf.h"

namespace glance::platform::linux_desktop {

const char* application_of(AtspiAccessible* accessible) {
    if (!accessible) return nullptr;
    const AtspiObject* object = ATSPI_OBJECT(accessible);
    return object->app && object->app->bus_name ? object->app->bus_name : nullptr;
}

std::optional<std::string> object_key(AtspiAccessible* accessible) {
    const char* application = application_of(accessible);
    const char* path = accessible ? ATSPI_OBJECT(accessible)->path : nullptr;
    if (!application || !path) return std::nullopt;
    // The key is the bus name, a newline and the path, such as ":1.42\n/a/b"; neither part can
    // contain a newline, so two different pairs never give the same key.
    std::string key(application);
    key.push_back('\n');
    key.append(path);
    return key;
}

std::optional<std::string> Element::identity() const { return object_key(accessible_.get()); }

AttributeResult element_result(GObjectHandle<AtspiAccessible> accessible) {
    if (!accessible) return failure(error_no_value);
    return {0, std::make_unique<Element>(std::move(accessible), std::nullopt)};
}

AttributeResult string_result(std::string_view utf8) { return {0, std::make_unique<StringValue>(common::to_utf16(utf8))}; }

std::uint64_t identity_hash(std::string_view identity) {
    // FNV-1a over the bytes; an empty identity gives this starting value.
    std::uint64_t hash = 14695981039346656037ull;
    for (const char c : identity) {
        // Without the cast a byte such as 0xE9 could be sign-extended and flip the upper 56 bits
        // too.
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    return hash;
}

}  // namespace glance::platform::linux_desktop
