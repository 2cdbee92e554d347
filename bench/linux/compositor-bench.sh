#!/usr/bin/env bash
# The cost of a request on a headless Wayland desktop, two foveal builds side
# by side in one run (bench/linux/compositor_cost.py), GNOME Text Editor in
# front with its standard clients open.
#
#   bench/linux/compositor-bench.sh gnome|sway|kwin BEFORE_FOVEAL AFTER_FOVEAL
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
kind=${1:?usage: compositor-bench.sh gnome|sway|kwin BEFORE AFTER}
before=$(realpath "${2:?}")
after=$(realpath "${3:?}")
# shellcheck source=scripts/lib/wayland-desktop.sh
. "$here/../../scripts/lib/wayland-desktop.sh"
wayland_desktop_start "$kind"
wayland_desktop_clients
echo "== $kind: $(uptime)"
# shellcheck disable=SC2154  # set by wayland_desktop_clients
wayland_desktop_run /usr/bin/python3 "$here/compositor_cost.py" "$editor_pid" "before=$before" "after=$after"
