#!/usr/bin/env bash
# The huge-tree test: starts the shared virtual desktop with accessibility on
# and runs tests/linux/huge_tree_check.py in it, against the fixture editor
# holding 100,000 labels beside its text view.
#
# usage: tests/linux/huge_tree_test.sh GLANCE [SCENARIO...]
#
# The scenario focus_moves runs only with GLANCE_HUGE_TREE_FOCUS_CHECKS=1 (else
# the test reports itself skipped): glance does not pass it yet. After each
# focus event it searches the window's document again, which keeps the editor
# busy past the per-call limit, so that the focused object's own state cannot
# be read in time and glance asks for the whole tree instead.
#
# Needs what tests/linux_desktop_test.sh needs, and dbus-monitor.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
glance=$(realpath "${1:?usage: huge_tree_test.sh GLANCE [SCENARIO...]}")
shift
[ -x "$glance" ] || { echo "glance not found at $glance" >&2; exit 2; }
for scenario in "$@"; do
  if [ "$scenario" = focus_moves ] && [ "${GLANCE_HUGE_TREE_FOCUS_CHECKS:-}" != 1 ]; then
    echo "skipped: focus_moves runs only with GLANCE_HUGE_TREE_FOCUS_CHECKS=1"
    exit 77
  fi
done

# shellcheck source=tests/linux/check_desktop.sh
. "$here/check_desktop.sh"
check_desktop_start

# The fixture plays the one editor whose text may be read.
cp "$here/fixtures/org.gnome.TextEditor.desktop" "$VIRTUAL_DESKTOP_WORK/data/applications/"
virtual_desktop_enable_accessibility

check_desktop_run "$here/huge_tree_check.py" "$glance" "$here/fixtures/notes_app.py" "$@"
