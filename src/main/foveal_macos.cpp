// foveal on macOS: answers requests on standard input about what the user is
// looking at, one JSON line per request on standard output.
//
// Nothing is ever written to standard error: the descriptor points at
// /dev/null, so that no framework message (NSLog writes there) reaches the
// parent.

#include <cstdio>

#include <unistd.h>

#include "common/standard_error.h"
#include "platform/macos/macos_desktop.h"
#include "platform/macos/pooled_loop.h"
#include "snapshot/read.h"

int main() {
    foveal::common::silence_standard_error();
    foveal::macos::MacDesktop desktop;
    return foveal::macos::serve_in_pools(foveal::snapshot::read, desktop, STDIN_FILENO, stdout);
}
