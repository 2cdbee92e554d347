// The window server's session dictionary, read for the screen lock.
#pragma once

#include <optional>
#include <string_view>

#include "platform/macos_terms/property_value.h"
#include "platform/platform.h"

namespace foveal::macos_terms {

// The session dictionary's key that tells whether the screen is locked.
inline constexpr std::string_view screen_locked_key = "CGSSessionScreenIsLocked";

// The lock from the value the session dictionary holds under
// `screen_locked_key`: only a Boolean tells; no value (no session, no key)
// or one of another type cannot be told.
platform::ScreenLock screen_lock_of(const std::optional<PropertyValue>& locked);

}  // namespace foveal::macos_terms
