#!/usr/bin/env bash
# The compositor desktop test: starts a headless compositor (GNOME Shell, sway
# or KWin) with its standard clients, as tests/linux_wayland_test.sh does, and
# runs tests/linux/compositor_check.py inside it: the switch race and the
# attacks of clients of the accessibility bus on the window in front.
#
# usage: tests/linux/compositor_test.sh gnome|sway|kwin FOVEAL [--extension FOLDER] [SCENARIO...]
#
# With --extension (GNOME), GNOME Shell starts with foveal's extension enabled
# (FOLDER as the build puts it together, build/gnome-shell/extensions/
# focused-window@foveal), and the switch race must give no stale reply;
# without it, the race's figure is printed only.
#
# FOVEAL_TEST_BEFORE=PATH (an earlier build) has the attacks' scenarios ask
# it too, beside FOVEAL, for their figures; only FOVEAL is checked.
#
# Exit status: 0 passed, 1 failed, 77 skipped (the compositor is not
# installed or cannot start on this machine; the output says which).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
kind=${1:?usage: tests/linux/compositor_test.sh gnome|sway|kwin FOVEAL [SCENARIO...]}
target=$(realpath "${2:?usage: tests/linux/compositor_test.sh gnome|sway|kwin FOVEAL [SCENARIO...]}")
shift 2
# shellcheck source=scripts/lib/wayland-desktop.sh
. "$here/../../scripts/lib/wayland-desktop.sh"
extension=0
if [ "${1:-}" = --extension ]; then
  extension=1
  wayland_desktop_use_extension "${2:?--extension needs the folder of the extension as the build puts it together}"
  shift 2
fi
[ -x "$target" ] || { echo "foveal not found at $target" >&2; exit 2; }

wayland_desktop_start_test "$kind" --clients

# shellcheck disable=SC2154  # the clients' pids, set by wayland_desktop_clients
wayland_desktop_run_check env "FOVEAL_TEST_EDITOR_PID=$editor_pid" "FOVEAL_TEST_MOUSEPAD_PID=$mousepad_pid" \
  "FOVEAL_TEST_QT_PID=$qt_pid" "FOVEAL_TEST_EDITOR_TEXT=$WAYLAND_DESKTOP_EDITOR_TEXT" "FOVEAL_TEST_EXTENSION=$extension" \
  "FOVEAL_TEST_BEFORE=${FOVEAL_TEST_BEFORE:-}" \
  /usr/bin/python3 "$here/compositor_check.py" "$target" "$@"
