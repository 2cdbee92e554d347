#include "platform/linux/atspi/objects.h"

#include <memory>

#include "common/utf.h"

namespace foveal::platform::linux_desktop {

std::optional<std::string> object_key(const ObjectPath& object) {
    if (object.bus_name.empty() || object.path.empty()) return std::nullopt;
    std::string key(object.bus_name);
    // Neither a bus name nor an object path may contain a newline, so two different pairs cannot
    // join into the same key.
    key.push_back('\n');
    key.append(object.path);
    return key;
}

std::optional<std::string> Element::identity() const {
    if (!object_) return std::nullopt;
    return object_key(*object_);
}

AttributeResult element_result(std::optional<ObjectPath> object) {
    if (!object || !object_key(*object)) return failure(Error::no_value);
    return {Error::none, std::make_unique<Element>(std::move(object), std::nullopt)};
}

AttributeResult string_result(std::string_view utf8) {
    return {Error::none, std::make_unique<StringValue>(common::to_utf16(utf8))};
}

}  // namespace foveal::platform::linux_desktop
