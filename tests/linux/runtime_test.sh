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

# shellcheck source=tests/linux/check_desktop.sh
. "$here/check_desktop.sh"
check_desktop_start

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

check_desktop_run "$here/runtime_check.py" "$glance" "$here/fixtures/notes_app.py" "$@"
