#!/usr/bin/env bash
# The accessibility runtime's desktop test: starts a virtual desktop (Xvfb, a
# session bus, openbox, the accessibility bus turned on) and runs
# tests/linux/runtime_check.py in it, each scenario against the GTK 3 fixture
# editor.
#
# usage: tests/linux/runtime_test.sh GLANCE [SCENARIO...]
#
# Needs what tests/linux_desktop_test.sh needs.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
glance=$(realpath "${1:?usage: runtime_test.sh GLANCE [SCENARIO...]}")
shift
[ -x "$glance" ] || { echo "glance not found at $glance" >&2; exit 2; }

. "$here/../../scripts/lib/virtual-desktop.sh"
virtual_desktop_start || {
  status=$?
  if [ "$status" -eq 77 ]; then echo "skipped: no X server could start"; exit 77; fi
  virtual_desktop_logs >&2
  exit "$status"
}
export GLANCE_TEST_WORK=$VIRTUAL_DESKTOP_WORK

# The fixture plays the one editor whose text may be read.
cat >"$VIRTUAL_DESKTOP_WORK/data/applications/org.gnome.TextEditor.desktop" <<'ENTRY'
[Desktop Entry]
Type=Application
Name=Glance Test Notes
# The fixture runs on the system's python3: glance reads text only of a
# process that runs the program its entry names.
TryExec=/usr/bin/python3
Exec=true
ENTRY
virtual_desktop_enable_accessibility

status=0
/usr/bin/python3 "$here/runtime_check.py" "$glance" "$here/fixtures/notes_app.py" "$@" || status=$?
if [ "$status" -ne 0 ]; then virtual_desktop_logs; fi
exit "$status"
