#!/usr/bin/env bash
# The first-request test: on a virtual X11 desktop (scripts/lib/virtual-desktop.sh,
# accessibility on), GNOME Text Editor in front with its text focused; a
# foveal started then must capture the text on its first request, and the
# request right after each move of the focus must name the new focus.
#
# usage: tests/linux_first_request_test.sh [FOVEAL]   (default: build/foveal)
#
# Needs what tests/linux_desktop_test.sh needs.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)

# shellcheck source=tests/linux/check_desktop.sh
. "$here/linux/check_desktop.sh"
check_desktop_needs xdotool gnome-text-editor
check_desktop_foveal "${1:-$here/../build/foveal}"
check_desktop_start
virtual_desktop_enable_accessibility
check_desktop_run "$here/linux/first_request_check.py" "$foveal" "$here/linux/fixtures/notes_app.py"
