// Reading the accessibility bus's object tree: an object's path, states and
// children, and the toolkit's own search over it, each bounded so that a
// broken or huge tree costs a bounded number of calls.
#pragma once

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include <atspi/atspi.h>

#include "platform/linux/handles.h"

namespace glance::platform::linux_desktop {

// The path of every application's own object; a window is a child of it.
inline constexpr std::string_view root_path = "/org/a11y/atspi/accessible/root";
// Children read of one object, and ancestors walked up from one, at most.
inline constexpr int child_limit = 512;
inline constexpr int ancestor_limit = 64;

std::string_view path_of(AtspiAccessible* accessible);

using StateSet = GObjectHandle<AtspiStateSet>;
StateSet states_of(AtspiAccessible* accessible);
bool has_state(AtspiStateSet* set, AtspiStateType state);

// The children of an object, as many as the limit allows, up to the first
// that cannot be read; nothing when the count cannot be read.
std::optional<std::vector<GObjectHandle<AtspiAccessible>>> children_of(AtspiAccessible* accessible);

using MatchRule = GObjectHandle<AtspiMatchRule>;

// The first descendant (in tree order) matching a rule, asked of the
// toolkit in one call; `answered` tells an empty answer from a failed call.
GObjectHandle<AtspiAccessible> first_match(AtspiCollection* collection, AtspiMatchRule* rule, bool& answered);
// The same, for an object that may offer no search at all.
GObjectHandle<AtspiAccessible> first_match(AtspiAccessible* root, AtspiMatchRule* rule);

}  // namespace glance::platform::linux_desktop
