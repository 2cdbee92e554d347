// glance on macOS: answers requests on standard input about what the user is
// looking at, one JSON line per request on standard output.
//
// Nothing is ever written to standard error: the descriptor points at
// /dev/null, so that no framework message (NSLog writes there) reaches the
// parent.

#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

#include "platform/macos/macos_desktop.h"
#include "platform/macos/pooled_loop.h"
#include "snapshot/read.h"

namespace {

void silence_standard_error() {
    const int null_device = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null_device < 0) {
        close(STDERR_FILENO);
        return;
    }
    if (null_device != STDERR_FILENO) {
        dup2(null_device, STDERR_FILENO);
        close(null_device);
    }
}

}  // namespace

int main() {
    silence_standard_error();
    glance::macos::MacDesktop desktop;
    return glance::macos::serve_in_pools(glance::snapshot::read, desktop, STDIN_FILENO, stdout);
}
