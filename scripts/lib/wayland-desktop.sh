# shellcheck shell=bash
# A headless Wayland desktop (GNOME Shell, sway or KWin, no X11) for testing
# and trying foveal, meant to be sourced by a bash script:
#
#   . scripts/lib/wayland-desktop.sh
#   wayland_desktop_start gnome|sway|kwin   # the compositor, its buses, the accessibility switch on
#   wayland_desktop_run COMMAND...           # runs a command inside it, as its user
#   wayland_desktop_spawn NAME COMMAND...    # desktop_spawn, with pipes its user may open too
#   wayland_desktop_clients                  # the standard clients (see below)
#   wayland_desktop_control COMMAND...       # scripts/lib/wayland_desktop.py: focus, lock,
#                                            # switcher, accessibility, active (see there)
# and for a desktop test script, which they end when the desktop fails it:
#   wayland_desktop_use_extension FOLDER     # the GNOME Shell extension to install, or exit 2
#   wayland_desktop_start_test gnome|sway|kwin [--clients]
#                                            # wayland_desktop_start (and the clients), or exit 77
#                                            # (skipped) or 1 (failed, with the logs)
#   wayland_desktop_run_check COMMAND...     # wayland_desktop_run, then exit with its status
#                                            # (the logs too when it failed)
#   wayland_desktop_report                   # for a desktop that did not come up: the
#                                            # compositor's end, if it exited, and the logs
# and from scripts/lib/desktop.sh, which it sources (see there); the
# commands these start run inside the desktop, as its user:
#   desktop_launch NAME COMMAND...           # starts a client (sets NAME_pid)
#   desktop_start_bus NAME VARIABLE          # one more private bus
#   desktop_stop PID                         # SIGSTOP; let go on again at exit
#   desktop_child PID                        # also ended when the script exits
#   desktop_await WHAT SECONDS COMMAND...    # until COMMAND succeeds
#   desktop_logs                             # the end of every log, for a failure report
#
# Everything runs as an unprivileged user (sway refuses root; the others are
# run alike): when the script runs as root, the user "foveal-desktop" (made
# once with useradd), otherwise the caller. That user may not be able to read
# the checkout (a clone in root's home folder, mode 700, is the common case),
# and the checkout is not opened up to it: it runs copies, in the run's
# folder, of the checkout's files it needs (see wayland_desktop_shared). That user gets private
# everything, inside one temporary folder under $TMPDIR: runtime, data,
# configuration and cache folders, a session bus, settings in memory
# (GSETTINGS_BACKEND=memory: turning the accessibility switch on never
# reaches a real settings store), and for GNOME a system bus of its own with a
# stand-in for the display manager (GNOME Shell builds its lock screen only
# when one answers). No DISPLAY: the desktop has no X11 at all.
#
# Set after wayland_desktop_start:
#   WAYLAND_DESKTOP_KIND      gnome, sway or kwin
#   WAYLAND_DESKTOP_WORK      the temporary folder (logs: *.log in it), also DESKTOP_WORK
#   WAYLAND_DESKTOP_HOME      the user's home folder inside it
#   WAYLAND_DESKTOP_PID       the compositor's process id
#   WAYLAND_DESKTOP_ENV       the environment (NAME=VALUE words) that
#                             wayland_desktop_run gives every command
#   WAYLAND_DESKTOP_SHARED    the folder of the checkout's files copied for the
#                             desktop's user (empty when it is the caller)
#
# wayland_desktop_clients starts, each as a Wayland client with the
# accessibility switch on, and in this order (the last one is in front):
#   mousepad                 (GTK 3; as installed, owning its id
#                             org.xfce.mousepad on the session bus)  mousepad_pid
#   tests/linux/fixtures/qt_notes.py (Qt 5)          qt_pid
#   tests/linux/fixtures/notes_app.py (foveal's GTK 3 fixture, owning the
#                             session-bus name org.gnome.TextEditor, so that
#                             its password entry sits in the one application
#                             whose text may be read, with the Wayland app id
#                             fovealnotes, so that GNOME Shell does not take
#                             it for a window of GNOME Text Editor's; title
#                             "Foveal notes")
#                                                     notes_pid
#   gnome-text-editor on $WAYLAND_DESKTOP_HOME/notes.txt, which holds
#                             WAYLAND_DESKTOP_EDITOR_TEXT (GTK 4)  editor_pid
# and waits until AT-SPI shows each one's frame active as it comes up.
#
# With WAYLAND_DESKTOP_GNOME_EXTENSION naming an extension's folder (named by
# its UUID), GNOME Shell starts with that extension installed in the user's
# own data folder and enabled in the user's settings, as after a user
# installed and enabled it and logged in (only the shell keeps its settings
# in a file then, in the private configuration folder).
#
# wayland_desktop_start returns 77 (the status ctest counts as skipped) when
# the compositor is not installed or cannot start on this machine (it exits,
# or opens no Wayland socket within 30 s), after printing why; 1 when
# something else fails, after saying what it waited for.

# shellcheck source=scripts/lib/desktop.sh
. "$(dirname "${BASH_SOURCE[0]}")/desktop.sh"

WAYLAND_DESKTOP_KIND=
WAYLAND_DESKTOP_WORK=
WAYLAND_DESKTOP_HOME=
WAYLAND_DESKTOP_PID=
WAYLAND_DESKTOP_ENV=()
WAYLAND_DESKTOP_EDITOR_TEXT=$'Grüße from 𝄞 Wayland\nsecond line 🎉 ends here'
WAYLAND_DESKTOP_SHARED=
WAYLAND_DESKTOP_USER=foveal-desktop
wayland_desktop_lib=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
wayland_desktop_checkout=$(cd "$wayland_desktop_lib/../.." && pwd)

# Copies, for a desktop whose user is not the caller, what it runs of the
# checkout into the run's folder, keeping each file's place in the
# checkout's layout (the checks find the fixtures, the desktop's driver and
# each other by relative paths, foveal-watch the Python client): the Python
# checks, fixtures, driver, benchmarks, foveal-watch and the client now, and
# a program (foveal itself) or any other file the first time a command
# names it.
wayland_desktop_share_checkout() {
  [ "$(id -u)" -eq 0 ] || return 0
  WAYLAND_DESKTOP_SHARED=$WAYLAND_DESKTOP_WORK/checkout
  local part
  for part in scripts/lib tests/linux bench/linux src/watch clients/python/src; do
    [ -d "$wayland_desktop_checkout/$part" ] || continue
    mkdir -p "$WAYLAND_DESKTOP_SHARED/$(dirname "$part")"
    cp -R "$wayland_desktop_checkout/$part" "$WAYLAND_DESKTOP_SHARED/$part" || return 1
  done
  # Whatever root's umask made of them, the desktop's user reads them all.
  chmod -R a+rX "$WAYLAND_DESKTOP_SHARED"
}

# Whether the desktop's user may open the path (read a file, enter a
# folder).
wayland_desktop_user_reads() {
  local how=-r
  [ ! -d "$1" ] || how=-x
  setpriv --reuid="$WAYLAND_DESKTOP_USER" --regid="$WAYLAND_DESKTOP_USER" --init-groups test "$how" "$1"
}

# Why the desktop's user cannot open the path: the first folder on the way
# that it cannot enter, with its mode and owner, or the path itself.
wayland_desktop_unreadable() {
  local part='' name names
  IFS=/ read -ra names <<<"${1#/}"
  for name in "${names[@]}"; do
    part=$part/$name
    [ -d "$part" ] || break
    if ! wayland_desktop_user_reads "$part"; then
      echo "the desktop's user ($WAYLAND_DESKTOP_USER) cannot enter $part ($(stat -c '%A, owned by %U' "$part"))"
      return
    fi
  done
  echo "the desktop's user ($WAYLAND_DESKTOP_USER) cannot read $1 ($(stat -c '%A, owned by %U' "$1"))"
}

# Sets wayland_desktop_path to what the desktop's user opens for the
# argument: the copy of a file or folder of the checkout (copied now when
# it is not there yet), or of a file elsewhere that the user cannot read;
# else the argument itself (a word, the system's files, the run's own
# folder, what the user reads where it is). A folder elsewhere that it
# cannot enter is an error that names it.
#   wayland_desktop_shared ARGUMENT
wayland_desktop_shared() {
  wayland_desktop_path=$1
  [ -n "$WAYLAND_DESKTOP_SHARED" ] && [[ $1 == */* ]] && [ -e "$1" ] || return 0
  local real copy
  real=$(realpath -- "$1")
  # The command runs in the user's home folder: a relative path left as it
  # is must still name the same file there.
  [[ $1 == /* ]] || wayland_desktop_path=$PWD/$1
  case $real in
    "$wayland_desktop_checkout"/*) copy=$WAYLAND_DESKTOP_SHARED/${real#"$wayland_desktop_checkout"/} ;;
    /usr/* | /bin/* | /sbin/* | /lib*/* | /etc/* | /proc/* | /dev/* | /sys/* | "$WAYLAND_DESKTOP_WORK"/*) return 0 ;;
    *)
      wayland_desktop_user_reads "$real" && return 0
      if [ -d "$real" ]; then
        echo "wayland desktop: a command for the desktop names $real: $(wayland_desktop_unreadable "$real")" >&2
        return 1
      fi
      copy=$WAYLAND_DESKTOP_SHARED/elsewhere$real
      ;;
  esac
  if [ ! -e "$copy" ]; then
    mkdir -p "$(dirname "$copy")"
    cp -R -- "$real" "$copy" || return 1
    chmod -R a+rX "$WAYLAND_DESKTOP_SHARED"
  fi
  wayland_desktop_path=$copy
}

# Processes whose environment names this desktop's runtime folder, found in
# /proc (only this desktop's, never others' of the same user).
wayland_desktop_end_strays() {
  local environ pid strays=()
  for environ in /proc/[0-9]*/environ; do
    pid=${environ#/proc/}
    pid=${pid%/environ}
    [ "$pid" != $$ ] || continue
    if grep -qzxF "XDG_RUNTIME_DIR=$WAYLAND_DESKTOP_WORK/runtime" "$environ" 2>/dev/null; then
      strays+=("$pid")
    fi
  done
  [ ${#strays[@]} -eq 0 ] || kill "${strays[@]}" 2>/dev/null || true
}

# Runs a command inside the desktop, as its user, with only the desktop's
# environment, in its home folder; a file of the checkout that it names is
# given as the desktop's copy. setpriv execs it (no process in between), so $! after a
# background run is the command's own process id.
wayland_desktop_run() {
  (wayland_desktop_exec "$@")
}

# The same in place of the calling (sub)shell: "(wayland_desktop_exec
# COMMAND...) &" leaves the command's own process id in $!.
wayland_desktop_exec() {
  local arguments=() argument
  for argument in "$@"; do
    wayland_desktop_shared "$argument" || exit 1
    arguments+=("$wayland_desktop_path")
  done
  set -- "${arguments[@]}"
  if [ "$(id -u)" -eq 0 ]; then
    # In the caller's folder (the checkout, as often as not) a program that
    # looks where it runs (LibreOffice's and Firefox's launchers do) fails
    # for a user who cannot enter it; a login starts in the home folder.
    cd "$WAYLAND_DESKTOP_HOME" || exit 1
    exec setpriv --reuid="$WAYLAND_DESKTOP_USER" --regid="$WAYLAND_DESKTOP_USER" --init-groups \
      env -i "${WAYLAND_DESKTOP_ENV[@]}" "$@"
  fi
  exec env -i "${WAYLAND_DESKTOP_ENV[@]}" "$@"
}

wayland_desktop_control() {
  wayland_desktop_run /usr/bin/python3 "$wayland_desktop_lib/wayland_desktop.py" "$@"
}

# desktop_spawn, with pipes that the desktop's user may open too (a check
# running inside the desktop drives the fixture through them).
#   wayland_desktop_spawn NAME COMMAND...
wayland_desktop_spawn() {
  desktop_spawn "$@"
  [ "$(id -u)" -ne 0 ] || chown "$WAYLAND_DESKTOP_USER:" "$DESKTOP_WORK/$1.in" "$DESKTOP_WORK/$1.out"
}

wayland_desktop_make_user() {
  [ "$(id -u)" -eq 0 ] || return 0
  id -u "$WAYLAND_DESKTOP_USER" >/dev/null 2>&1 && return 0
  # Two desktops starting at once must not both try to add the user.
  (
    flock 9
    id -u "$WAYLAND_DESKTOP_USER" >/dev/null 2>&1 ||
      useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin "$WAYLAND_DESKTOP_USER"
  ) 9>/tmp/foveal-desktop-user.lock
}

wayland_desktop_has_socket() {
  [ -S "$WAYLAND_DESKTOP_WORK/runtime/$1" ]
}

# Waits for the compositor's Wayland socket. A compositor that exits or
# never opens one could not start on this machine (no usable renderer, a
# capability the container withholds): that is the one case the desktop
# counts as skipped (77), after saying so with the end of its log.
#   wayland_desktop_await_socket NAME SOCKET
wayland_desktop_await_socket() {
  local i
  for ((i = 0; i < 600; i++)); do
    wayland_desktop_has_socket "$2" && return 0
    kill -0 "$WAYLAND_DESKTOP_PID" 2>/dev/null || break
    sleep 0.05
  done
  wayland_desktop_has_socket "$2" && return 0
  echo "$1 could not start on this machine (no Wayland socket $2); the end of its log:"
  tail -n 10 "$WAYLAND_DESKTOP_WORK/compositor.log" | sed 's/^/  /'
  return 77
}

wayland_desktop_bus_has() {
  wayland_desktop_run dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner "string:$1" | grep -q "boolean true"
}

wayland_desktop_start_gnome() {
  local work=$WAYLAND_DESKTOP_WORK system_bus
  command -v gnome-shell >/dev/null || { echo "gnome-shell is not installed"; return 77; }
  # gnome-shell throws at start without a system bus (a seat is announced in
  # /run/systemd/seats); it gets one of its own, where the display manager
  # stand-in answers.
  desktop_start_bus system-bus system_bus || return 1
  WAYLAND_DESKTOP_ENV+=("DBUS_SYSTEM_BUS_ADDRESS=$system_bus" XDG_SESSION_TYPE=wayland XDG_CURRENT_DESKTOP=GNOME)
  (wayland_desktop_exec /usr/bin/python3 "$wayland_desktop_lib/wayland_desktop.py" display-manager) \
    >"$work/display-manager.log" 2>&1 &
  desktop_child $!
  desktop_await "the display manager stand-in" 10 grep -qx ready "$work/display-manager.log" || return 1
  local shell_settings=()
  if [ -n "${WAYLAND_DESKTOP_GNOME_EXTENSION:-}" ]; then
    wayland_desktop_gnome_extension "$WAYLAND_DESKTOP_GNOME_EXTENSION" || return 1
    shell_settings=(GSETTINGS_BACKEND=keyfile)
  fi
  (wayland_desktop_exec env "${shell_settings[@]}" gnome-shell --headless --wayland --no-x11 \
    --virtual-monitor 1280x1024 --wayland-display=wayland-foveal) >"$work/compositor.log" 2>&1 &
  WAYLAND_DESKTOP_PID=$!
  desktop_child "$WAYLAND_DESKTOP_PID"
  wayland_desktop_await_socket gnome-shell wayland-foveal || return
  WAYLAND_DESKTOP_ENV+=(WAYLAND_DISPLAY=wayland-foveal)
  desktop_await "gnome-shell on the session bus" 30 wayland_desktop_bus_has org.gnome.Shell || return 1
  desktop_await "the remote desktop service" 30 wayland_desktop_bus_has org.gnome.Mutter.RemoteDesktop ||
    return 1
  # GTK marks a frame active only while the seat has a keyboard.
  (wayland_desktop_exec /usr/bin/python3 "$wayland_desktop_lib/wayland_desktop.py" keyboard) \
    >"$work/keyboard.log" 2>&1 &
  desktop_child $!
  desktop_await "the remote keyboard" 20 grep -qx ready "$work/keyboard.log" || return 1
  # Windows opened before the shell has finished starting may never be
  # shown; it says when it has.
  desktop_await "gnome-shell to finish starting" 60 grep -q "GNOME Shell started" "$work/compositor.log" ||
    return 1
  # It starts in the overview, which AT-SPI cannot see; tests start from
  # the desktop.
  desktop_await "gnome-shell to leave the overview" 30 wayland_desktop_gnome_leave_overview || return 1
}

# Installs a GNOME Shell extension (its folder, named by its UUID) in the
# user's own data folder, and enables it in settings the shell reads as it
# starts: a key file in the user's private configuration folder (the shell
# alone keeps its settings there; every other program keeps them in memory,
# and changes the shell's through the shell, as gnome-extensions does).
#   wayland_desktop_gnome_extension FOLDER
wayland_desktop_gnome_extension() {
  local source=$1 uuid extensions settings
  uuid=$(basename "$source")
  [ -f "$source/metadata.json" ] || { echo "wayland desktop: no extension in $source" >&2; return 1; }
  extensions=$WAYLAND_DESKTOP_WORK/data/gnome-shell/extensions
  settings=$WAYLAND_DESKTOP_WORK/config/glib-2.0/settings
  mkdir -p "$extensions" "$settings"
  cp -R "$source" "$extensions/$uuid"
  printf '[org/gnome/shell]\nenabled-extensions=[%s]\n' "'$uuid'" >"$settings/keyfile"
  chmod -R a+rX "$WAYLAND_DESKTOP_WORK/data/gnome-shell"
  if [ "$(id -u)" -eq 0 ]; then
    chown -R "$WAYLAND_DESKTOP_USER:" "$WAYLAND_DESKTOP_WORK/data/gnome-shell" "$WAYLAND_DESKTOP_WORK/config/glib-2.0"
  fi
}

wayland_desktop_gnome_leave_overview() {
  wayland_desktop_run gdbus call --session --dest org.gnome.Shell --object-path /org/gnome/Shell \
    --method org.freedesktop.DBus.Properties.Set org.gnome.Shell OverviewActive '<false>' >/dev/null
  sleep 0.2
  wayland_desktop_run gdbus call --session --dest org.gnome.Shell --object-path /org/gnome/Shell \
    --method org.freedesktop.DBus.Properties.Get org.gnome.Shell OverviewActive | grep -q false
}

wayland_desktop_start_sway() {
  local work=$WAYLAND_DESKTOP_WORK sock
  command -v sway >/dev/null || { echo "sway is not installed"; return 77; }
  # Tabbed: every window gets the whole output, as a maximized window on
  # the other desktops, where tiling squeezed four windows to 320 pixels
  # each; GNOME Text Editor 48 in a window that narrow loses the focus
  # inside it and takes no keys.
  cat >"$work/sway.conf" <<'CONF'
xwayland disable
output HEADLESS-1 resolution 1280x1024
focus_on_window_activation focus
workspace_layout tabbed
CONF
  (wayland_desktop_exec env WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
    sway -c "$work/sway.conf") >"$work/compositor.log" 2>&1 &
  WAYLAND_DESKTOP_PID=$!
  desktop_child "$WAYLAND_DESKTOP_PID"
  wayland_desktop_await_socket sway wayland-1 || return
  desktop_await "sway's IPC socket" 10 compgen -G "$work/runtime/sway-ipc.*" || return 1
  sock=$(compgen -G "$work/runtime/sway-ipc.*" | head -n1)
  WAYLAND_DESKTOP_ENV+=(WAYLAND_DISPLAY=wayland-1 "SWAYSOCK=$sock")
  # GTK marks a frame active only while the seat has a keyboard: wtype's
  # virtual one stays while it sleeps (in milliseconds; longer sleeps than
  # this ended early).
  (wayland_desktop_exec wtype -s 4000000) >"$work/wtype.log" 2>&1 &
  desktop_child $!
}

wayland_desktop_start_kwin() {
  local work=$WAYLAND_DESKTOP_WORK
  command -v kwin_wayland >/dev/null || { echo "kwin_wayland is not installed"; return 77; }
  # The installed file carries a capability this machine's bounding set may
  # lack, and then cannot be executed; a plain copy can. It must keep its
  # name to find its Qt platform plugin.
  mkdir -p "$work/kwin"
  cp /usr/bin/kwin_wayland "$work/kwin/kwin_wayland"
  chmod 755 "$work/kwin" "$work/kwin/kwin_wayland"
  (wayland_desktop_exec "$work/kwin/kwin_wayland" --virtual --width 1280 --height 1024 \
    --socket wayland-foveal) >"$work/compositor.log" 2>&1 &
  WAYLAND_DESKTOP_PID=$!
  desktop_child "$WAYLAND_DESKTOP_PID"
  wayland_desktop_await_socket kwin_wayland wayland-foveal || return
  WAYLAND_DESKTOP_ENV+=(WAYLAND_DISPLAY=wayland-foveal)
  desktop_await "KWin on the session bus" 30 wayland_desktop_bus_has org.kde.KWin || return 1
}

wayland_desktop_start() {
  local kind=$1 work uid session_bus status
  case $kind in
    gnome | sway | kwin) ;;
    *)
      echo "wayland_desktop_start: unknown desktop '$kind' (gnome, sway or kwin)" >&2
      return 1
      ;;
  esac
  # shellcheck disable=SC2034  # read by the scripts that source this file
  WAYLAND_DESKTOP_KIND=$kind
  wayland_desktop_make_user || return 1
  desktop_begin foveal-wayland || return 1
  # Whatever the desktop starts runs as its user, with its environment only;
  # clients the compositor or the buses started on their own are ended with it.
  desktop_runner=wayland_desktop_exec
  desktop_before_removal=wayland_desktop_end_strays
  WAYLAND_DESKTOP_WORK=$DESKTOP_WORK
  work=$WAYLAND_DESKTOP_WORK
  WAYLAND_DESKTOP_HOME=$work/home
  mkdir -p "$work/home" "$work/runtime" "$work/data/applications" "$work/config" "$work/cache"
  chmod 755 "$work"
  chmod 700 "$work/runtime"
  if [ "$(id -u)" -eq 0 ] && ! wayland_desktop_user_reads "$work"; then
    echo "wayland desktop: its folder $work is out of its user's reach: $(wayland_desktop_unreadable "$work")" \
      "(the folder is made under \$TMPDIR, else /tmp)" >&2
    return 1
  fi
  wayland_desktop_share_checkout || { echo "wayland desktop: could not copy the checkout's files for its user" >&2; return 1; }
  if [ "$(id -u)" -eq 0 ]; then
    uid=$(id -u "$WAYLAND_DESKTOP_USER")
    chown "$WAYLAND_DESKTOP_USER:" "$work/home" "$work/runtime" "$work/data" "$work/data/applications" \
      "$work/config" "$work/cache"
  else
    uid=$(id -u)
  fi
  WAYLAND_DESKTOP_ENV=("HOME=$work/home" "USER=$(id -nu "$uid")" "LOGNAME=$(id -nu "$uid")"
    "PATH=/usr/local/bin:/usr/bin:/bin" "LANG=C.UTF-8" "XDG_RUNTIME_DIR=$work/runtime"
    "XDG_DATA_HOME=$work/data" "XDG_CONFIG_HOME=$work/config" "XDG_CACHE_HOME=$work/cache"
    "WAYLAND_DESKTOP_KIND=$kind"
    GSETTINGS_BACKEND=memory NO_AT_BRIDGE=0 GDK_BACKEND=wayland QT_QPA_PLATFORM=wayland GSK_RENDERER=cairo
    LIBGL_ALWAYS_SOFTWARE=1)
  desktop_start_bus bus session_bus || return 1
  WAYLAND_DESKTOP_ENV+=("DBUS_SESSION_BUS_ADDRESS=$session_bus")

  status=0
  "wayland_desktop_start_$kind" || status=$?
  [ "$status" -eq 0 ] || return "$status"

  # Applications the bus starts on demand (GNOME Text Editor is one) get the
  # desktop's environment, not the bus daemon's.
  wayland_desktop_run dbus-update-activation-environment WAYLAND_DISPLAY XDG_RUNTIME_DIR GDK_BACKEND \
    GSK_RENDERER QT_QPA_PLATFORM GSETTINGS_BACKEND ${kind:+WAYLAND_DESKTOP_KIND} >/dev/null 2>&1 ||
    { echo "wayland desktop: dbus-update-activation-environment failed" >&2; return 1; }
  # Turned on before any client starts: Qt exposes nothing to AT-SPI
  # unless the switch was on when it started.
  wayland_desktop_control accessibility on >/dev/null || return 1
}

# Starts the standard clients (see the opening comment), each once the one
# before is in front.
wayland_desktop_clients() {
  local tests=$wayland_desktop_lib/../../tests/linux/fixtures
  desktop_launch mousepad mousepad
  # shellcheck disable=SC2154  # set by desktop_launch
  wayland_desktop_control wait-active "$mousepad_pid" 30 >/dev/null 2>>"$WAYLAND_DESKTOP_WORK/control.log" || return 1
  wayland_desktop_spawn qt /usr/bin/python3 "$tests/qt_notes.py"
  # shellcheck disable=SC2154
  wayland_desktop_control wait-active "$qt_pid" 30 >/dev/null 2>>"$WAYLAND_DESKTOP_WORK/control.log" || return 1
  wayland_desktop_spawn notes /usr/bin/python3 "$tests/notes_app.py" --own-name org.gnome.TextEditor \
    --wm-class FovealNotes --title "Foveal notes"
  # shellcheck disable=SC2154
  wayland_desktop_control wait-active "$notes_pid" 30 >/dev/null 2>>"$WAYLAND_DESKTOP_WORK/control.log" || return 1
  printf '%s' "$WAYLAND_DESKTOP_EDITOR_TEXT" >"$WAYLAND_DESKTOP_HOME/notes.txt"
  chmod 644 "$WAYLAND_DESKTOP_HOME/notes.txt"
  [ "$(id -u)" -ne 0 ] || chown "$WAYLAND_DESKTOP_USER:" "$WAYLAND_DESKTOP_HOME/notes.txt"
  desktop_launch editor gnome-text-editor --standalone "$WAYLAND_DESKTOP_HOME/notes.txt"
  # shellcheck disable=SC2154
  wayland_desktop_control wait-active "$editor_pid" 30 >/dev/null 2>>"$WAYLAND_DESKTOP_WORK/control.log" || return 1
}

# The GNOME Shell extension (its folder, as the build puts it together)
# that wayland_desktop_start installs; a test without one ends (2).
#   wayland_desktop_use_extension FOLDER
wayland_desktop_use_extension() {
  local folder
  folder=$(realpath "$1")
  [ -f "$folder/metadata.json" ] || { echo "no extension at $folder (build foveal first)" >&2; exit 2; }
  export WAYLAND_DESKTOP_GNOME_EXTENSION=$folder
}

# A desktop test's start: the desktop and, with --clients, its standard
# clients. A compositor that cannot start on this machine ends the script as
# skipped (77); anything else that does not come up ends it as failed (1),
# after the end of every log.
#   wayland_desktop_start_test gnome|sway|kwin [--clients]
wayland_desktop_start_test() {
  local kind=$1 clients=${2:-} status=0
  wayland_desktop_start "$kind" || status=$?
  if [ "$status" -eq 77 ]; then echo "skipped: the $kind desktop cannot start on this machine (see above)"; exit 77; fi
  if [ "$status" -eq 0 ] && [ "$clients" = --clients ]; then wayland_desktop_clients || status=$?; fi
  if [ "$status" -ne 0 ]; then
    echo "the $kind desktop did not come up (why: above)" >&2
    wayland_desktop_report >&2
    exit 1
  fi
}

# For a desktop that did not come up: whether its compositor has exited,
# with the end of its log, then the end of every log.
wayland_desktop_report() {
  local status=0
  if [ -n "$WAYLAND_DESKTOP_PID" ] && ! kill -0 "$WAYLAND_DESKTOP_PID" 2>/dev/null; then
    wait "$WAYLAND_DESKTOP_PID" 2>/dev/null || status=$?
    echo "the compositor ($WAYLAND_DESKTOP_KIND, pid $WAYLAND_DESKTOP_PID) has exited (status $status);" \
      "the end of its log:"
    tail -n 10 "$WAYLAND_DESKTOP_WORK/compositor.log" | sed 's/^/  /'
  fi
  desktop_logs
}

# A desktop test's check, run inside the desktop as its user; ends the
# script with its status, after the end of every log when it failed.
#   wayland_desktop_run_check COMMAND...
wayland_desktop_run_check() {
  local status=0
  wayland_desktop_run "$@" || status=$?
  if [ "$status" -ne 0 ]; then desktop_logs; fi
  exit "$status"
}
