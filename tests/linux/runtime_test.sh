#!/usr/bin/env bash
# The accessibility runtime's desktop test: starts a virtual desktop (Xvfb, a
# session bus, openbox, the accessibility bus turned on) and runs
# tests/linux/runtime_check.py in it, each scenario against the GTK 3 fixture
# editor.
#
# usage: tests/linux/runtime_test.sh FOVEAL [SCENARIO...]
#
# Needs what tests/linux_desktop_test.sh needs.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/linux/check_desktop.sh
. "$here/check_desktop.sh"
check_desktop_foveal "${1:?usage: runtime_test.sh FOVEAL [SCENARIO...]}"
shift
check_desktop_start_with_fixture_editor

check_desktop_run "$here/runtime_check.py" "$foveal" "$here/fixtures/notes_app.py" "$@"
