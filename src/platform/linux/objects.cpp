#include "platform/linux/objects.h"

namespace glance::platform::linux_desktop {

std::optional<std::string> Element::identity() const {
    if (!accessible_) return std::nullopt;
    const AtspiObject* object = ATSPI_OBJECT(accessible_.get());
    if (!object->app || !object->app->bus_name || !object->path) return std::nullopt;
    std::string identity(object->app->bus_name);
    identity.push_back('\n');
    identity.append(object->path);
    return identity;
}

std::uint64_t identity_hash(std::string_view identity) {
    std::uint64_t hash = 14695981039346656037ull;
    for (const char c : identity) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    return hash;
}

}  // namespace glance::platform::linux_desktop
