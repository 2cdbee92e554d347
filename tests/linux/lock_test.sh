#!/usr/bin/env bash
# The lock test: starts the shared virtual desktop with accessibility on and
# the fixture editor in front, and checks glance's lock gate against stand-ins
# for the login manager and the screen savers: ones that stop answering, locks
# announced right before a request, and buses that are replaced.
#
# usage: tests/linux/lock_test.sh GLANCE
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
glance=$(realpath "${1:?usage: lock_test.sh GLANCE}")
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

# The editor by GNOME Text Editor's id, the one whose text may be read.
cat >"$VIRTUAL_DESKTOP_WORK/data/applications/org.gnome.TextEditor.desktop" <<'ENTRY'
[Desktop Entry]
Type=Application
Name=Glance Lock Test Notes
# The fixture runs on the system's python3: glance reads text only of a
# process that runs the program its entry names.
TryExec=/usr/bin/python3
Exec=true
ENTRY

status=0
/usr/bin/python3 "$here/lock_check.py" "$glance" "$here/fixtures/notes_app.py" "$here/fixtures/lock_service.py" ||
  status=$?
if [ "$status" -ne 0 ]; then virtual_desktop_logs; fi
exit "$status"
