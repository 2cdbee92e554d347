#!/usr/bin/env bash
# The first-request test: on a virtual X11 desktop (scripts/lib/virtual-desktop.sh,
# accessibility on), GNOME Text Editor in front with its text focused; a
# glance started then must capture the text on its first request, and the
# request right after each move of the focus must name the new focus.
#
# usage: tests/linux_first_request_test.sh [GLANCE]   (default: build/glance)
#
# Needs what tests/linux_desktop_test.sh needs.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
for tool in xdotool gnome-text-editor; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/install-deps installs it)" >&2; exit 2; }
done
glance=$(realpath "${1:-$here/../build/glance}")
[ -x "$glance" ] || { echo "glance not found at $glance" >&2; exit 2; }

. "$here/../scripts/lib/virtual-desktop.sh"
virtual_desktop_start || {
  status=$?
  if [ "$status" -eq 77 ]; then echo "skipped: no X server could start"; exit 77; fi
  virtual_desktop_logs >&2
  exit "$status"
}
export GLANCE_TEST_WORK=$VIRTUAL_DESKTOP_WORK
virtual_desktop_enable_accessibility
status=0
/usr/bin/python3 "$here/linux/first_request_check.py" "$glance" "$here/linux/fixtures/notes_app.py" || status=$?
if [ "$status" -ne 0 ]; then virtual_desktop_logs; fi
exit "$status"
