// foveal: answers requests on standard input about what the user is looking
// at on this Linux desktop, one JSON line per request on standard output.
//
// Nothing is ever written to standard error: the libraries' log handlers are
// silenced and the descriptor itself points at /dev/null, so that no library
// message can reach the parent.

#include <cstdio>

#include <unistd.h>

#include <glib.h>

#include "channel/loop.h"
#include "common/standard_error.h"
#include "platform/linux/linux_desktop.h"
#include "snapshot/read.h"

namespace {

void drop_log_message(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}

GLogWriterOutput drop_structured_log(GLogLevelFlags, const GLogField*, gsize, gpointer) { return G_LOG_WRITER_HANDLED; }

}  // namespace

int main() {
    foveal::common::silence_standard_error();
    g_log_set_writer_func(drop_structured_log, nullptr, nullptr);
    g_log_set_default_handler(drop_log_message, nullptr);

    foveal::platform::linux_desktop::LinuxDesktop desktop;
    return foveal::channel::serve(foveal::snapshot::read, desktop, STDIN_FILENO, stdout);
}
