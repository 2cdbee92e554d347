// foveal on Windows: answers requests on standard input about what the user
// is looking at, one JSON line per request on standard output.
//
// Nothing is ever written to standard error: it points at NUL, so that no
// system library's message reaches the parent.

#include <cstdio>

#include "channel/loop.h"
#include "common/standard_error.h"
#include "platform/windows/windows_desktop.h"
#include "snapshot/read.h"

int main() {
    foveal::common::silence_standard_error();
    foveal::windows::WindowsDesktop desktop;
    return foveal::channel::serve(foveal::snapshot::read, desktop, 0, stdout);
}
