// The foreground snapshot: everything one request is allowed to learn about
// what the user is looking at.
#pragma once

#include "channel/reply.h"
#include "channel/request.h"
#include "platform/platform.h"

namespace glance::snapshot {

// Runs the privacy gates in order and reports as much as they allow. Never
// fails: every platform outcome picks a reply.
channel::Reply read(const channel::Request& request, platform::Platform& platform);

}  // namespace glance::snapshot
