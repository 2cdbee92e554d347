#!/usr/bin/env bash
# The huge-tree test: starts the shared virtual desktop with accessibility on
# and runs tests/linux/huge_tree_check.py in it, against the fixture editor
# holding 100,000 labels beside its text view.
#
# usage: tests/linux/huge_tree_test.sh FOVEAL [SCENARIO...]
#
# Needs what tests/linux_desktop_test.sh needs, and dbus-monitor.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/linux/check_desktop.sh
. "$here/check_desktop.sh"
check_desktop_foveal "${1:?usage: huge_tree_test.sh FOVEAL [SCENARIO...]}"
shift
check_desktop_start_with_fixture_editor

check_desktop_run "$here/huge_tree_check.py" "$foveal" "$here/fixtures/notes_app.py" "$@"
