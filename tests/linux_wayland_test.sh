#!/usr/bin/env bash
# The Wayland desktop test: starts a headless compositor (GNOME Shell, sway
# or KWin; no X11) with private buses and settings, real clients (GNOME Text
# Editor with a file of known text, mousepad, a small Qt editor, foveal's
# GTK 3 fixture), and runs tests/linux/wayland_check.py inside it.
#
# usage: tests/linux_wayland_test.sh gnome|sway|kwin [FOVEAL]
#        tests/linux_wayland_test.sh gnome|sway|kwin --desktop
#
# With --desktop it checks the desktop itself, through AT-SPI and without
# foveal: the compositor came up, GNOME Text Editor's frame is active, the
# focus moves to each client, keys reach the editor, and on GNOME the lock
# screen and the Alt+Tab switcher come and go.
#
# Exit status: 0 passed, 1 failed, 77 skipped (the compositor is not
# installed or cannot start on this machine; the output says which).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
kind=${1:?usage: tests/linux_wayland_test.sh gnome|sway|kwin [FOVEAL|--desktop]}
target=${2:-$here/../build/foveal}
if [ "$target" != --desktop ]; then
  target=$(realpath "$target")
  [ -x "$target" ] || { echo "foveal not found at $target" >&2; exit 2; }
fi

# shellcheck source=scripts/lib/wayland-desktop.sh
. "$here/../scripts/lib/wayland-desktop.sh"
wayland_desktop_start_test "$kind" --clients

# shellcheck disable=SC2154  # the clients' pids, set by wayland_desktop_clients
wayland_desktop_run_check env "WAYLAND_DESKTOP_WORK=$WAYLAND_DESKTOP_WORK" "WAYLAND_DESKTOP_PID=$WAYLAND_DESKTOP_PID" \
  "FOVEAL_TEST_EDITOR_PID=$editor_pid" "FOVEAL_TEST_MOUSEPAD_PID=$mousepad_pid" "FOVEAL_TEST_QT_PID=$qt_pid" \
  "FOVEAL_TEST_NOTES_PID=$notes_pid" "FOVEAL_TEST_EDITOR_TEXT=$WAYLAND_DESKTOP_EDITOR_TEXT" \
  /usr/bin/python3 "$here/linux/wayland_check.py" "$target"
