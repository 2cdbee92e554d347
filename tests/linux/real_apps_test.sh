#!/usr/bin/env bash
# The real-applications test: starts a desktop (X11: the virtual desktop of
# scripts/lib/virtual-desktop.sh; sway, KWin or GNOME Shell: the headless
# compositor of scripts/lib/wayland-desktop.sh without its standard clients,
# GNOME Shell with foveal's extension as the build puts it together next to
# foveal) with the accessibility switch on, and runs
# tests/linux/real_apps_check.py in it: real applications from Debian, one at
# a time, with foveal's replies compared against the display server's own
# answer.
#
# usage: tests/linux/real_apps_test.sh x11|sway|kwin|gnome FOVEAL [--report] [APPLICATION...]
#
# Exit status: 0 passed, 1 failed, 2 foveal or a tool missing, 77 skipped (the
# desktop cannot start on this machine, or the applications are not
# installed: the output says which).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
usage="usage: real_apps_test.sh x11|sway|kwin|gnome FOVEAL [--report] [APPLICATION...]"
kind=${1:?$usage}
# shellcheck source=tests/linux/check_desktop.sh
. "$here/check_desktop.sh"
check_desktop_foveal "${2:?$usage}"
shift 2
/usr/bin/python3 -c "import Xlib" 2>/dev/null ||
  { echo "skipped: python-xlib is not installed (scripts/install-deps real-apps)"; exit 77; }
for program in firefox-esr chromium kwrite konsole evince libreoffice gnome-text-editor mousepad; do
  command -v "$program" >/dev/null || { echo "skipped: $program is not installed (scripts/install-deps real-apps)"; exit 77; }
done

if [ "$kind" = x11 ]; then
  check_desktop_start
  virtual_desktop_enable_accessibility
  export REAL_APPS_WORK=$VIRTUAL_DESKTOP_WORK
  check_desktop_run "$here/real_apps_check.py" x11 "$foveal" "$@"
fi

if [ "$kind" = gnome ]; then
  # Read by wayland_desktop_start: GNOME Shell's answer comes from the extension.
  export WAYLAND_DESKTOP_GNOME_EXTENSION=${WAYLAND_DESKTOP_GNOME_EXTENSION:-$(dirname "$foveal")/gnome-shell/extensions/focused-window@foveal}
  [ -f "$WAYLAND_DESKTOP_GNOME_EXTENSION/metadata.json" ] ||
    { echo "no GNOME Shell extension at $WAYLAND_DESKTOP_GNOME_EXTENSION (build foveal first)" >&2; exit 2; }
fi
# shellcheck source=scripts/lib/wayland-desktop.sh
. "$here/../../scripts/lib/wayland-desktop.sh"
wayland_desktop_start_test "$kind"
# The check and the applications run inside the desktop, as its user.
wayland_desktop_run_check env "REAL_APPS_WORK=$WAYLAND_DESKTOP_HOME" /usr/bin/python3 "$here/real_apps_check.py" \
  "$kind" "$foveal" "$@"
