#include "platform/macos_terms/session.h"

namespace foveal::macos_terms {

platform::ScreenLock screen_lock_of(const std::optional<PropertyValue>& locked) {
    if (!locked || !locked->is_boolean()) return platform::ScreenLock::unknown;
    return locked->get<bool>() ? platform::ScreenLock::locked : platform::ScreenLock::unlocked;
}

}  // namespace foveal::macos_terms
