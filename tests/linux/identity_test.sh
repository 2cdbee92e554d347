#!/usr/bin/env bash
# The identity test: starts the shared virtual desktop with accessibility on
# and checks how glance names the frontmost application from desktop entries
# and from its process (impostors of the allowed editor, browsers behind other
# entries, crowded applications folders, entries that change while it runs).
#
# usage: tests/linux/identity_test.sh GLANCE
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
glance=$(realpath "${1:?usage: identity_test.sh GLANCE}")
[ -x "$glance" ] || { echo "glance not found at $glance" >&2; exit 2; }

. "$here/../../scripts/lib/virtual-desktop.sh"
virtual_desktop_start || {
  status=$?
  if [ "$status" -eq 77 ]; then echo "skipped: no X server could start"; exit 77; fi
  virtual_desktop_logs >&2
  exit "$status"
}
export GLANCE_TEST_WORK=$VIRTUAL_DESKTOP_WORK
virtual_desktop_enable_accessibility

status=0
/usr/bin/python3 "$here/identity_check.py" "$glance" "$here/fixtures/notes_app.py" || status=$?
if [ "$status" -ne 0 ]; then virtual_desktop_logs; fi
exit "$status"
