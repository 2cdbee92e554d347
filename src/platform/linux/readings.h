// An object's states, name and role, each read from the bus once per request
// however many parts of the request ask, so that one request sees one
// answer for each.
#pragma once

#include <map>
#include <optional>
#include <string>

#include <atspi/atspi.h>

#include "platform/linux/handles.h"

namespace glance::platform::linux_desktop {

class Readings {
public:
    // Null when the states cannot be read, or the object has no key.
    AtspiStateSet* states(AtspiAccessible* accessible);
    // Nothing when the name cannot be read.
    const std::optional<std::string>& name(AtspiAccessible* accessible);
    std::optional<int> role(AtspiAccessible* accessible);

    // Forgets everything read; at both ends of each request.
    void clear();

private:
    // By object key.
    std::map<std::string, GObjectHandle<AtspiStateSet>, std::less<>> states_;
    std::map<std::string, std::optional<std::string>, std::less<>> names_;
    std::map<std::string, std::optional<int>, std::less<>> roles_;
};

}  // namespace glance::platform::linux_desktop
