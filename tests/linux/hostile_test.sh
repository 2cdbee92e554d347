#!/usr/bin/env bash
# The hostile-client test: starts the shared virtual desktop with
# accessibility on and checks what a hostile application on the accessibility
# bus, or a hostile client of the session bus, can do to foveal.
#
# usage: tests/linux/hostile_test.sh FOVEAL [SCENARIO...]
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/linux/check_desktop.sh
. "$here/check_desktop.sh"
check_desktop_foveal "${1:?usage: hostile_test.sh FOVEAL [SCENARIO...]}"
shift
check_desktop_start_with_fixture_editor

check_desktop_run "$here/hostile_check.py" "$foveal" "$here/fixtures/hostile_app.py" "$@"
