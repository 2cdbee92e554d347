#!/usr/bin/env bash
# The switch race on a headless GNOME Shell with foveal's extension: GNOME
# Text Editor (on a file of known text) in front, Alt+Tab to mousepad, each
# foveal asked the moment the shell announces the switch; prints how many
# replies still named the editor (bench/linux/gnome_switch_race.py).
#
# usage: bench/linux/gnome_switch_race.sh [--unseen] SWITCHES FOVEAL...
#   --unseen   the extension answers under another object path
#              (/org/gnome/Shell/Extensions/FovealRace) and UUID, which the
#              race listens to and foveal does not know: GNOME as foveal sees
#              it without its extension
#   FOVEAL_GNOME_EXTENSION: the extension's folder (default: the build's)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
unseen=
if [ "${1:-}" = --unseen ]; then unseen=1; shift; fi
switches=${1:?usage: gnome_switch_race.sh [--unseen] SWITCHES FOVEAL...}
shift
foveals=()
for foveal in "$@"; do foveals+=("$(realpath "$foveal")"); done
[ ${#foveals[@]} -gt 0 ] || { echo "usage: gnome_switch_race.sh SWITCHES FOVEAL..." >&2; exit 2; }
export WAYLAND_DESKTOP_GNOME_EXTENSION
WAYLAND_DESKTOP_GNOME_EXTENSION=$(realpath \
  "${FOVEAL_GNOME_EXTENSION:-$here/../../build/gnome-shell/extensions/focused-window@foveal}")
object=/org/gnome/Shell/Extensions/Foveal
if [ -n "$unseen" ]; then
  object=/org/gnome/Shell/Extensions/FovealRace
  renamed_folder=$(mktemp -d)
  trap 'rm -rf "$renamed_folder"' EXIT
  renamed=$renamed_folder/focused-window-race@foveal
  mkdir -p "$renamed"
  cp "$WAYLAND_DESKTOP_GNOME_EXTENSION"/* "$renamed/"
  sed -i "s|/org/gnome/Shell/Extensions/Foveal'|$object'|" "$renamed/focusedWindow.js"
  sed -i 's|"focused-window@foveal"|"focused-window-race@foveal"|' "$renamed/metadata.json"
  grep -q "$object" "$renamed/focusedWindow.js" || { echo "could not rename the extension's object" >&2; exit 1; }
  WAYLAND_DESKTOP_GNOME_EXTENSION=$renamed
fi

# shellcheck source=scripts/lib/wayland-desktop.sh
. "$here/../../scripts/lib/wayland-desktop.sh"
wayland_desktop_start gnome
printf '%s' "$WAYLAND_DESKTOP_EDITOR_TEXT" >"$WAYLAND_DESKTOP_HOME/notes.txt"
chmod 644 "$WAYLAND_DESKTOP_HOME/notes.txt"
[ "$(id -u)" -ne 0 ] || chown "$WAYLAND_DESKTOP_USER:" "$WAYLAND_DESKTOP_HOME/notes.txt"
desktop_launch mousepad mousepad
# shellcheck disable=SC2154  # set by desktop_launch
wayland_desktop_control wait-active "$mousepad_pid" 30 >/dev/null
desktop_launch editor gnome-text-editor --standalone "$WAYLAND_DESKTOP_HOME/notes.txt"
# shellcheck disable=SC2154
wayland_desktop_control wait-active "$editor_pid" 30 >/dev/null
wayland_desktop_run env "FOVEAL_TEST_EDITOR_PID=$editor_pid" "FOVEAL_TEST_MOUSEPAD_PID=$mousepad_pid" \
  "FOVEAL_RACE_OBJECT=$object" \
  /usr/bin/python3 "$here/gnome_switch_race.py" "$switches" "${foveals[@]}"
