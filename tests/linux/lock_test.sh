#!/usr/bin/env bash
# The lock test: starts the shared virtual desktop with accessibility on and
# the fixture editor in front, and checks glance's lock gate against stand-ins
# for the login manager and the screen savers: ones that stop answering, locks
# announced right before a request, and buses that are replaced.
#
# usage: tests/linux/lock_test.sh GLANCE
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/linux/check_desktop.sh
. "$here/check_desktop.sh"
check_desktop_glance "${1:?usage: lock_test.sh GLANCE}"
check_desktop_start_with_fixture_editor

check_desktop_run "$here/lock_check.py" "$glance" "$here/fixtures/notes_app.py" "$here/fixtures/lock_service.py"
