#!/usr/bin/env bash
# foveal's GNOME Shell extension in a real, headless GNOME Shell: installed
# in the desktop user's own data folder and enabled in its settings before
# the shell starts, with GNOME Text Editor and mousepad open (each on a file
# of its own), checked by tests/linux/gnome_extension_check.py.
#
# usage: tests/linux/gnome_extension_test.sh [EXTENSION]
#   EXTENSION is the extension's folder as the build puts it together
#   (default: build/gnome-shell/extensions/focused-window@foveal).
#
# Exit status: 0 passed, 1 failed, 77 skipped (GNOME Shell is not installed
# or cannot start on this machine; the output says which).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=scripts/lib/wayland-desktop.sh
. "$here/../../scripts/lib/wayland-desktop.sh"
wayland_desktop_use_extension "${1:-$here/../../build/gnome-shell/extensions/focused-window@foveal}"
wayland_desktop_start_test gnome

# A file for each program, so that each window's title is known.
for name in editor mousepad; do
  file=$WAYLAND_DESKTOP_HOME/$name-notes.txt
  printf 'what %s shows\n' "$name" >"$file"
  chmod 644 "$file"
  [ "$(id -u)" -ne 0 ] || chown "$WAYLAND_DESKTOP_USER:" "$file"
done
# The editor last: it is in front when the check starts.
desktop_launch mousepad mousepad "$WAYLAND_DESKTOP_HOME/mousepad-notes.txt"
# shellcheck disable=SC2154  # set by desktop_launch
if ! wayland_desktop_control wait-active "$mousepad_pid" 30 >/dev/null ||
  ! desktop_launch editor gnome-text-editor --standalone "$WAYLAND_DESKTOP_HOME/editor-notes.txt" ||
  ! wayland_desktop_control wait-active "$editor_pid" 30 >/dev/null; then
  echo "mousepad and GNOME Text Editor did not come up" >&2
  desktop_logs >&2
  exit 1
fi

wayland_desktop_run_check env "WAYLAND_DESKTOP_WORK=$WAYLAND_DESKTOP_WORK" \
  "FOVEAL_TEST_EDITOR_PID=$editor_pid" "FOVEAL_TEST_MOUSEPAD_PID=$mousepad_pid" \
  "FOVEAL_TEST_EDITOR_FILE=$WAYLAND_DESKTOP_HOME/editor-notes.txt" \
  "FOVEAL_TEST_MOUSEPAD_FILE=$WAYLAND_DESKTOP_HOME/mousepad-notes.txt" \
  /usr/bin/python3 "$here/gnome_extension_check.py"
