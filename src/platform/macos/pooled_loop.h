// foveal's request loop on macOS: the channel's loop, with every line
// answered inside an autorelease pool of its own, so that what the
// frameworks hand out autoreleased while one line is answered is freed before
// the next line is read. The pool holds the run-loop slice as well: the date
// that the slice makes is autoreleased too.
//
// This is wiring, not backend: it joins the channel to the Objective-C part,
// and the executables link it beside both.
#pragma once

#include <cstdio>

#include "channel/loop.h"
#include "platform/platform.h"

namespace foveal::macos {

// Reads request lines from `input_fd` until input ends or cannot be read and
// answers each as channel::serve does. Returns the exit status, always 0.
int serve_in_pools(const channel::Answerer& answerer, platform::Platform& platform, int input_fd, std::FILE* output);

}  // namespace foveal::macos
