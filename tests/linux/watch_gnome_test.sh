#!/usr/bin/env bash
# What foveal-watch says of foveal's GNOME Shell extension in a real,
# headless GNOME Shell: enabled and running while it is, neither once it is
# turned off in the shell's settings. Checked by watch_gnome_check.py.
#
# usage: tests/linux/watch_gnome_test.sh [EXTENSION]
#   EXTENSION: the extension's folder as the build puts it together
#   (default: build/gnome-shell/extensions/focused-window@foveal).
# Exit status: 0 passed, 1 failed, 77 skipped (GNOME Shell cannot start here).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=scripts/lib/wayland-desktop.sh
. "$here/../../scripts/lib/wayland-desktop.sh"
wayland_desktop_use_extension "${1:-$here/../../build/gnome-shell/extensions/focused-window@foveal}"
wayland_desktop_start_test gnome
# The shell's own settings are a key file (wayland_desktop_gnome_extension);
# gsettings reads and changes the same one with the key-file backend.
wayland_desktop_run_check env GSETTINGS_BACKEND=keyfile /usr/bin/python3 "$here/watch_gnome_check.py" \
  "$here/../../src/watch/foveal-watch"
