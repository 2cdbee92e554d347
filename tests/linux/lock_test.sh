#!/usr/bin/env bash
# The lock test: starts the shared virtual desktop with accessibility on and
# the fixture editor in front, and checks foveal's lock gate against stand-ins
# for the login manager and the screen savers: ones that stop answering, locks
# announced right before a request, and buses that are replaced.
#
# usage: tests/linux/lock_test.sh FOVEAL
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/linux/check_desktop.sh
. "$here/check_desktop.sh"
check_desktop_foveal "${1:?usage: lock_test.sh FOVEAL}"
check_desktop_start_with_fixture_editor

check_desktop_run "$here/lock_check.py" "$foveal" "$here/fixtures/notes_app.py" "$here/fixtures/lock_service.py"
