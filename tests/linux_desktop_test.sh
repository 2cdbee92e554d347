#!/usr/bin/env bash
# The desktop test: starts a virtual desktop (Xvfb, a session bus, a system
# bus, openbox; the accessibility bus starts on demand), runs glance in it
# against a small GTK 3 editor and GNOME Text Editor, driven with xdotool, and
# checks the replies.
#
# usage: tests/linux_desktop_test.sh [GLANCE]   (default: build/glance)
#
# Needs: Xvfb, dbus-daemon, dbus-send, openbox, xprop, xdotool, at-spi2-core,
# gnome-text-editor, and the system python3 with GTK 3 (python3-gi,
# gir1.2-gtk-3.0).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
for tool in xdotool gnome-text-editor; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/install-deps installs it)" >&2; exit 2; }
done
glance=$(realpath "${1:-$here/../build/glance}")
[ -x "$glance" ] || { echo "glance not found at $glance" >&2; exit 2; }

work=$(mktemp -d /tmp/glance-desktop.XXXXXX)
children=()
cleanup() {
  local pid
  # A stopped X server is let go on again, so that it can end.
  [ -n "${GLANCE_TEST_X_PID:-}" ] && kill -CONT "$GLANCE_TEST_X_PID" 2>/dev/null || true
  for pid in "${children[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${children[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# Waits (a bounded number of times) for a command to succeed.
await() {
  local what=$1; shift
  local i
  for i in $(seq 1 200); do
    if "$@" >/dev/null 2>&1; then return 0; fi
    sleep 0.05
  done
  echo "gave up waiting for $what" >&2
  return 1
}

# The X server picks a display number nobody uses and says which (two tests
# starting at once cannot pick the same one). The one case that is skipped
# (exit status 77): a machine where no X server can start.
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset 3>"$work/display" >"$work/xvfb.log" 2>&1 &
children+=($!)
export GLANCE_TEST_X_PID=$!
if ! await "the X server's display number" test -s "$work/display"; then
  echo "skipped: no X server could start:"
  tail -n 5 "$work/xvfb.log"
  exit 77
fi
export DISPLAY=:$(head -n1 "$work/display")
await "the X server" xprop -root

# A private session: its own bus, its own data folders, settings in memory.
mkdir -p "$work/runtime" "$work/data/applications" "$work/config" "$work/cache"
chmod 700 "$work/runtime"
export XDG_RUNTIME_DIR=$work/runtime XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config XDG_CACHE_HOME=$work/cache
export GSETTINGS_BACKEND=memory NO_AT_BRIDGE=0 GTK_A11Y=atk GLANCE_TEST_WORK=$work
unset AT_SPI_BUS_ADDRESS WAYLAND_DISPLAY SESSION_MANAGER
dbus-daemon --session --nofork --nosyslog --address="unix:path=$work/runtime/bus" \
  --print-address=3 3>"$work/bus-address" >"$work/dbus.log" 2>&1 &
children+=($!)
await "the session bus" test -s "$work/bus-address"
export DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$work/bus-address")

# A private system bus, where the test plays the login manager, and a second
# session bus with nothing running on it (its accessibility bus launcher can
# only be started on demand, which glance must never do).
start_bus() {
  local name=$1
  dbus-daemon --session --nofork --nosyslog --address="unix:path=$work/runtime/$name" \
    --print-address=3 3>"$work/$name-address" >"$work/$name.log" 2>&1 &
  children+=($!)
  await "the bus $name" test -s "$work/$name-address"
}
start_bus system-bus
export DBUS_SYSTEM_BUS_ADDRESS=$(head -n1 "$work/system-bus-address")
start_bus empty-bus
export GLANCE_TEST_EMPTY_BUS=$(head -n1 "$work/empty-bus-address")
mkdir -p "$work/home" "$work/empty-runtime"
chmod 700 "$work/empty-runtime"

openbox --sm-disable >"$work/openbox.log" 2>&1 &
children+=($!)
export GLANCE_TEST_WM_PID=$!
await "the window manager" sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"'

# The applications the test knows: the editor by its application id (GNOME
# Text Editor's, the one whose text may be read; this entry hides the real
# one until the test removes it), and a browser-like one by its window class.
cat >"$work/data/applications/org.gnome.TextEditor.desktop" <<'ENTRY'
[Desktop Entry]
Type=Application
Name=Glance Test Notes
Name[xx]=Localized Elsewhere
Exec=true
MimeType=text/plain;
ENTRY
cat >"$work/data/applications/org.example.Surfer.desktop" <<'ENTRY'
[Desktop Entry]
Type=Application
Name=Surfer Browser
Exec=true
StartupWMClass=Surfer
MimeType=x-scheme-handler/https;
ENTRY

status=0
/usr/bin/python3 "$here/linux/desktop_check.py" "$glance" "$here/linux/fixtures/notes_app.py" || status=$?
if [ "$status" -ne 0 ]; then
  for log in "$work"/*.log; do echo "--- $log"; tail -n 20 "$log"; done
fi
exit "$status"
