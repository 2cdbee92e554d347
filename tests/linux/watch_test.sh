#!/usr/bin/env bash
# foveal-watch as a person runs it: in a terminal (tmux) on the virtual X11
# desktop, while windows come and go and the accessibility switch is turned
# on, with the lines it shows read off the terminal's screen.
#
# usage: tests/linux/watch_test.sh FOVEAL
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/linux/check_desktop.sh
. "$here/check_desktop.sh"
check_desktop_needs tmux xmessage
check_desktop_foveal "${1:?usage: watch_test.sh FOVEAL}"
check_desktop_start

check_desktop_run "$here/watch_check.py" "$foveal" "$here/../../src/watch/foveal-watch"
