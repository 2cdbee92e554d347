#!/usr/bin/env bash
# The identity test: starts the shared virtual desktop with accessibility on
# and checks how foveal names the frontmost application from desktop entries
# and from its process (impostors of the allowed editor, browsers behind other
# entries, crowded applications folders, entries that change while it runs).
#
# usage: tests/linux/identity_test.sh FOVEAL
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/linux/check_desktop.sh
. "$here/check_desktop.sh"
check_desktop_foveal "${1:?usage: identity_test.sh FOVEAL}"
check_desktop_start
virtual_desktop_enable_accessibility

check_desktop_run "$here/identity_check.py" "$foveal" "$here/fixtures/notes_app.py"
