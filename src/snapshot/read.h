// The foreground snapshot: everything one request is allowed to learn about
// what the user is looking at.
#pragma once

#include "platform/platform.h"
#include "records/reply.h"
#include "records/request.h"

namespace foveal::snapshot {

// Runs the privacy gates in order and reports as much as they allow. Never
// fails: every platform outcome picks a reply.
records::Reply read(const records::Request& request, platform::Platform& platform);

}  // namespace foveal::snapshot
