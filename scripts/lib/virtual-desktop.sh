# shellcheck shell=bash
# A virtual X11 desktop for trying, testing and measuring glance, meant to be
# sourced by a bash script:
#
#   . scripts/lib/virtual-desktop.sh
#   virtual_desktop_start        # Xvfb, a private session bus and data folders, openbox
#   virtual_desktop_child PID    # also ended when the script exits
#   virtual_desktop_enable_accessibility   # the switch glance's "permission" reads
#   virtual_desktop_spawn NAME COMMAND...   # a child talking in lines through pipes
#   virtual_desktop_start_bus NAME VARIABLE # one more private bus (a test's system bus)
#
# It starts the X server on a display number nobody uses, a session bus of
# its own (the accessibility bus is started on demand through it) and the
# window manager, and exports DISPLAY, DBUS_SESSION_BUS_ADDRESS and the XDG
# folders, all inside one temporary folder (under $TMPDIR, else /tmp), so nothing of the caller's own
# session (its bus, its settings, its desktop entries) is seen or changed.
# Desktop entries for the session go in $VIRTUAL_DESKTOP_WORK/data/applications.
# When the script exits (or is ended by SIGTERM, SIGINT or SIGHUP), every
# process started here or registered with virtual_desktop_child is ended and
# the folder removed; then the exit trap the script had set before
# virtual_desktop_start runs.
#
# Set after virtual_desktop_start:
#   VIRTUAL_DESKTOP_WORK     the temporary folder (logs: *.log in it)
#   VIRTUAL_DESKTOP_X_PID    the X server's process id
#   VIRTUAL_DESKTOP_WM_PID   the window manager's process id
#
# Needs: Xvfb, dbus-daemon, dbus-send, openbox, xprop (x11-utils), at-spi2-core.

VIRTUAL_DESKTOP_WORK=
VIRTUAL_DESKTOP_X_PID=
VIRTUAL_DESKTOP_WM_PID=
virtual_desktop_children=()
virtual_desktop_fds=()
virtual_desktop_caller_trap=

# Ends what was started, the latest first. An X server that a caller stopped
# (SIGSTOP, to play a frozen display) is let go on first, so that it can end.
virtual_desktop_cleanup() {
  local i pid
  if [ -n "$VIRTUAL_DESKTOP_X_PID" ]; then kill -CONT "$VIRTUAL_DESKTOP_X_PID" 2>/dev/null || true; fi
  for ((i = ${#virtual_desktop_children[@]} - 1; i >= 0; i--)); do
    kill "${virtual_desktop_children[i]}" 2>/dev/null || true
  done
  for pid in "${virtual_desktop_children[@]}"; do wait "$pid" 2>/dev/null || true; done
  virtual_desktop_children=()
  [ -z "$VIRTUAL_DESKTOP_WORK" ] || rm -rf "$VIRTUAL_DESKTOP_WORK"
  VIRTUAL_DESKTOP_WORK=
  if [ -n "$virtual_desktop_caller_trap" ]; then eval "$virtual_desktop_caller_trap"; fi
  return 0
}

virtual_desktop_child() {
  virtual_desktop_children+=("$1")
}

# Waits, a bounded number of times, for a command to succeed.
#   virtual_desktop_await WHAT COMMAND...
virtual_desktop_await() {
  local what=$1 i
  shift
  for ((i = 0; i < 200; i++)); do
    if "$@" >/dev/null 2>&1; then return 0; fi
    sleep 0.05
  done
  echo "gave up waiting for $what" >&2
  return 1
}

virtual_desktop_has_wm() {
  xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"
}

# Starts a private bus (a session-type dbus-daemon) at
# $XDG_RUNTIME_DIR/NAME, ended with the script, and sets VARIABLE to its
# address.
#   virtual_desktop_start_bus NAME VARIABLE
virtual_desktop_start_bus() {
  local name=$1 work=$VIRTUAL_DESKTOP_WORK
  dbus-daemon --session --nofork --nosyslog --address="unix:path=$work/runtime/$name" \
    --print-address=3 3>"$work/$name-address" >"$work/$name.log" 2>&1 &
  virtual_desktop_child $!
  virtual_desktop_await "the bus $name" test -s "$work/$name-address" || return 1
  printf -v "$2" %s "$(head -n1 "$work/$name-address")"
}

# Returns 77 (the status ctest counts as skipped) when no X server can start
# here, after printing why; 1 when something else fails.
virtual_desktop_start() {
  # The caller's own exit trap still runs, after the desktop has ended.
  local saved parts=()
  saved=$(trap -p EXIT)
  # "trap -- 'COMMAND' EXIT", quoted for the shell: its words, unquoted.
  [ -z "$saved" ] || eval "parts=($saved)"
  virtual_desktop_caller_trap=${parts[2]:-}
  trap virtual_desktop_cleanup EXIT
  # A script ended by a signal runs no exit trap of its own accord; these
  # make it exit, so that the desktop still ends with it.
  [ -n "$(trap -p TERM)" ] || trap 'exit 143' TERM
  [ -n "$(trap -p INT)" ] || trap 'exit 130' INT
  [ -n "$(trap -p HUP)" ] || trap 'exit 129' HUP
  VIRTUAL_DESKTOP_WORK=$(mktemp -d "${TMPDIR:-/tmp}/glance-desktop.XXXXXX") || return 1
  local work=$VIRTUAL_DESKTOP_WORK

  # The X server picks a display number nobody uses and says which: two
  # desktops started at once (a test beside a benchmark) cannot pick the
  # same one, as they could by looking for a free number first.
  Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset 3>"$work/display" >"$work/xvfb.log" 2>&1 &
  VIRTUAL_DESKTOP_X_PID=$!
  virtual_desktop_child "$VIRTUAL_DESKTOP_X_PID"
  if ! virtual_desktop_await "the X server's display number" test -s "$work/display"; then
    echo "no X server could start:"
    tail -n 5 "$work/xvfb.log"
    return 77
  fi
  DISPLAY=:$(head -n1 "$work/display")
  export DISPLAY
  virtual_desktop_await "the X server" xprop -root || return 1

  # A private session: its own bus, its own data folders, settings in memory.
  mkdir -p "$work/runtime" "$work/data/applications" "$work/config" "$work/cache"
  chmod 700 "$work/runtime"
  export XDG_RUNTIME_DIR=$work/runtime XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config \
    XDG_CACHE_HOME=$work/cache GSETTINGS_BACKEND=memory NO_AT_BRIDGE=0
  # GTK_A11Y picks GTK 4's accessibility backend by name; a value left over
  # from elsewhere (GTK 3's "atk") would switch GTK 4 applications' off.
  unset AT_SPI_BUS_ADDRESS WAYLAND_DISPLAY SESSION_MANAGER GTK_A11Y
  virtual_desktop_start_bus bus DBUS_SESSION_BUS_ADDRESS || return 1
  export DBUS_SESSION_BUS_ADDRESS

  openbox --sm-disable >"$work/openbox.log" 2>&1 &
  VIRTUAL_DESKTOP_WM_PID=$!
  virtual_desktop_child "$VIRTUAL_DESKTOP_WM_PID"
  virtual_desktop_await "the window manager" virtual_desktop_has_wm || return 1
}

# Turns the session's accessibility switch on (org.a11y.Status IsEnabled),
# which starts the accessibility bus: until then glance answers "permission".
virtual_desktop_enable_accessibility() {
  dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus \
    org.freedesktop.DBus.Properties.Set string:org.a11y.Status string:IsEnabled variant:boolean:true >/dev/null
}

# Starts a child that talks in lines through two named pipes in the session
# folder; its standard error goes to NAME.log there.
#   virtual_desktop_spawn NAME COMMAND...
# sets NAME_pid, NAME_in (a descriptor writing to its standard input) and
# NAME_out (one reading its standard output).
virtual_desktop_spawn() {
  local name=$1 in out fd
  shift
  in=$VIRTUAL_DESKTOP_WORK/$name.in out=$VIRTUAL_DESKTOP_WORK/$name.out
  mkfifo "$in" "$out"
  # The pipes of children started before are not this one's to hold open.
  (
    for fd in "${virtual_desktop_fds[@]}"; do eval "exec $fd>&-"; done
    exec "$@"
  ) <"$in" >"$out" 2>"$VIRTUAL_DESKTOP_WORK/$name.log" &
  virtual_desktop_child $!
  printf -v "${name}_pid" %s $!
  # Read-write opens, so that neither side waits for the other to open.
  exec {fd}<>"$in"
  printf -v "${name}_in" %s "$fd"
  virtual_desktop_fds+=("$fd")
  exec {fd}<>"$out"
  printf -v "${name}_out" %s "$fd"
  virtual_desktop_fds+=("$fd")
}

# Prints the last lines of every log of the session, for a failure report.
virtual_desktop_logs() {
  local log
  for log in "$VIRTUAL_DESKTOP_WORK"/*.log; do
    [ -e "$log" ] || continue
    echo "--- $log"
    tail -n 20 "$log"
  done
}
