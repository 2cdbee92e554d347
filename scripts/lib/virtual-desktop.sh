# shellcheck shell=bash
# A virtual X11 desktop for trying, testing and measuring foveal, meant to be
# sourced by a bash script:
#
#   . scripts/lib/virtual-desktop.sh
#   virtual_desktop_start        # Xvfb, a private session bus and data folders, openbox
#   virtual_desktop_enable_accessibility   # the switch foveal's "permission" reads
# and from scripts/lib/desktop.sh, which it sources (see there):
#   desktop_child PID            # also ended when the script exits
#   desktop_spawn NAME COMMAND...         # a child talking in lines through pipes
#   desktop_await_ready NAME SECONDS      # a spawned fixture's "ready PID"
#   desktop_start_bus NAME VARIABLE       # one more private bus (a test's system bus)
#   desktop_await WHAT SECONDS COMMAND... # until COMMAND succeeds
#   desktop_logs                 # the end of every log, for a failure report
#
# It starts the X server on a display number nobody uses, a session bus of
# its own (the accessibility bus is started on demand through it) and the
# window manager, and exports DISPLAY, DBUS_SESSION_BUS_ADDRESS and the XDG
# folders, all inside one temporary folder (under $TMPDIR, else /tmp), so
# nothing of the caller's own session (its bus, its settings, its desktop
# entries) is seen or changed. Desktop entries for the session go in
# $VIRTUAL_DESKTOP_WORK/data/applications. When the script exits (or is
# ended by SIGTERM, SIGINT or SIGHUP), every process started here or
# registered with desktop_child is ended (an X server a test stopped, to
# play a frozen display, is let go on first) and the folder removed; then
# the exit trap the script had set before virtual_desktop_start runs.
#
# Set after virtual_desktop_start:
#   VIRTUAL_DESKTOP_WORK     the temporary folder (logs: *.log in it), also DESKTOP_WORK
#   VIRTUAL_DESKTOP_X_PID    the X server's process id
#   VIRTUAL_DESKTOP_WM_PID   the window manager's process id
#
# Needs: Xvfb, dbus-daemon, dbus-send, openbox, xprop (x11-utils), at-spi2-core.

# shellcheck source=scripts/lib/desktop.sh
. "$(dirname "${BASH_SOURCE[0]}")/desktop.sh"

VIRTUAL_DESKTOP_WORK=
VIRTUAL_DESKTOP_X_PID=
VIRTUAL_DESKTOP_WM_PID=

virtual_desktop_has_wm() {
  xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"
}

# Returns 77 (the status ctest counts as skipped) when no X server can start
# here, after printing why; 1 when something else fails.
virtual_desktop_start() {
  desktop_begin foveal-desktop || return 1
  VIRTUAL_DESKTOP_WORK=$DESKTOP_WORK
  local work=$VIRTUAL_DESKTOP_WORK

  # The X server picks a display number nobody uses and says which: two
  # desktops started at once (a test beside a benchmark) cannot pick the
  # same one, as they could by looking for a free number first.
  Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset 3>"$work/display" >"$work/xvfb.log" 2>&1 &
  VIRTUAL_DESKTOP_X_PID=$!
  desktop_child "$VIRTUAL_DESKTOP_X_PID"
  if ! desktop_await "the X server's display number" 10 test -s "$work/display"; then
    echo "no X server could start:"
    tail -n 5 "$work/xvfb.log"
    return 77
  fi
  DISPLAY=:$(head -n1 "$work/display")
  export DISPLAY
  desktop_await "the X server" 10 xprop -root || return 1

  # A private session: its own bus, its own data folders, settings in memory.
  mkdir -p "$work/runtime" "$work/data/applications" "$work/config" "$work/cache"
  chmod 700 "$work/runtime"
  export XDG_RUNTIME_DIR=$work/runtime XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config \
    XDG_CACHE_HOME=$work/cache GSETTINGS_BACKEND=memory NO_AT_BRIDGE=0
  # GTK_A11Y picks GTK 4's accessibility backend by name; a value left over
  # from elsewhere (GTK 3's "atk") would switch GTK 4 applications' off.
  unset AT_SPI_BUS_ADDRESS WAYLAND_DISPLAY SESSION_MANAGER GTK_A11Y
  desktop_start_bus bus DBUS_SESSION_BUS_ADDRESS || return 1
  export DBUS_SESSION_BUS_ADDRESS

  openbox --sm-disable >"$work/openbox.log" 2>&1 &
  VIRTUAL_DESKTOP_WM_PID=$!
  desktop_child "$VIRTUAL_DESKTOP_WM_PID"
  desktop_await "the window manager" 10 virtual_desktop_has_wm || return 1
}

# Turns the session's accessibility switch on (org.a11y.Status IsEnabled),
# which starts the accessibility bus: until then foveal answers "permission".
virtual_desktop_enable_accessibility() {
  dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus \
    org.freedesktop.DBus.Properties.Set string:org.a11y.Status string:IsEnabled variant:boolean:true >/dev/null
}
