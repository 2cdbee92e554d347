# shellcheck shell=bash
# What foveal's desktops share (scripts/lib/virtual-desktop.sh, X11, and
# scripts/lib/wayland-desktop.sh, headless Wayland, source it): a temporary
# folder, the processes started in it, all ended when the script exits, and
# children that talk in lines. Meant to be sourced; a desktop library calls
# desktop_begin, its callers use the rest:
#
#   desktop_begin PREFIX            # the folder ${TMPDIR:-/tmp}/PREFIX.XXXXXX (DESKTOP_WORK),
#                                   # every child ended and the folder removed at exit
#   desktop_child PID               # also ended when the script exits
#   desktop_stop PID                # SIGSTOP (a hung application); let go on again at exit
#   desktop_await WHAT SECONDS COMMAND...   # until COMMAND succeeds, bounded; says WHAT it gave up on
#   desktop_launch NAME COMMAND...  # a child, output to NAME.log; sets NAME_pid
#   desktop_spawn NAME COMMAND...   # a child talking in lines through pipes;
#                                   # sets NAME_pid, NAME_in, NAME_out
#   desktop_await_ready NAME SECONDS        # the "ready PID" line a spawned fixture starts with
#   desktop_start_bus NAME VARIABLE # a private bus at $DESKTOP_WORK/runtime/NAME; VARIABLE its address
#   desktop_logs                    # the end of every log in the folder, for a failure report
#
# Commands started by desktop_launch, desktop_spawn and desktop_start_bus
# run through the function named in desktop_runner when the desktop sets one
# (the Wayland desktop: as its user, with its environment only); that
# function must exec the command, so that NAME_pid is the command's own
# process id. Without one they are exec'd as they are.
#
# When the script exits (or is ended by SIGTERM, SIGINT or SIGHUP), every
# child is let go on (a test may have stopped one) and ended, the latest
# first; then the function named in desktop_before_removal runs, if any; the
# folder is removed; last, the exit trap the script had set before
# desktop_begin runs.

DESKTOP_WORK=
desktop_runner=
desktop_before_removal=
desktop_children=()
desktop_stopped=()
desktop_fds=()
desktop_caller_trap=

desktop_cleanup() {
  local i pid
  for pid in "${desktop_stopped[@]}" "${desktop_children[@]}"; do kill -CONT "$pid" 2>/dev/null || true; done
  for ((i = ${#desktop_children[@]} - 1; i >= 0; i--)); do
    kill "${desktop_children[i]}" 2>/dev/null || true
  done
  # A child that does not end at SIGTERM (a GNOME Shell deadlocked in a
  # child it forked) is killed after a grace period: a hung desktop then
  # costs its test seconds, not the test's whole timeout. The watchdog keeps
  # none of the test's output open, so nobody waits on it.
  local watchdog=
  if [ ${#desktop_children[@]} -gt 0 ]; then
    (
      sleep "${DESKTOP_END_GRACE:-10}"
      kill -KILL "${desktop_children[@]}" 2>/dev/null
    ) </dev/null >/dev/null 2>&1 &
    watchdog=$!
  fi
  for pid in "${desktop_children[@]}"; do wait "$pid" 2>/dev/null || true; done
  if [ -n "$watchdog" ]; then
    kill "$watchdog" 2>/dev/null || true
    wait "$watchdog" 2>/dev/null || true
  fi
  desktop_children=()
  if [ -n "$DESKTOP_WORK" ]; then
    if [ -n "$desktop_before_removal" ]; then "$desktop_before_removal"; fi
    rm -rf "$DESKTOP_WORK"
  fi
  DESKTOP_WORK=
  if [ -n "$desktop_caller_trap" ]; then eval "$desktop_caller_trap"; fi
  return 0
}

# Makes the folder and sets the traps that end everything with the script.
#   desktop_begin PREFIX
desktop_begin() {
  # The caller's own exit trap still runs, after the desktop has ended.
  local saved parts=()
  saved=$(trap -p EXIT)
  # "trap -- 'COMMAND' EXIT", quoted for the shell: its words, unquoted.
  [ -z "$saved" ] || eval "parts=($saved)"
  desktop_caller_trap=${parts[2]:-}
  trap desktop_cleanup EXIT
  # A script ended by a signal runs no exit trap of its own accord; these
  # make it exit, so that the desktop still ends with it.
  [ -n "$(trap -p TERM)" ] || trap 'exit 143' TERM
  [ -n "$(trap -p INT)" ] || trap 'exit 130' INT
  [ -n "$(trap -p HUP)" ] || trap 'exit 129' HUP
  DESKTOP_WORK=$(mktemp -d "${TMPDIR:-/tmp}/$1.XXXXXX")
}

desktop_child() {
  desktop_children+=("$1")
}

desktop_stop() {
  desktop_stopped+=("$1")
  kill -STOP "$1"
}

# Waits, a bounded number of times, for a command to succeed; says what it
# waited for when it gives up.
#   desktop_await WHAT SECONDS COMMAND...
desktop_await() {
  local what=$1 tries=$(($2 * 20)) i
  shift 2
  for ((i = 0; i < tries; i++)); do
    if "$@" >/dev/null 2>&1; then return 0; fi
    sleep 0.05
  done
  echo "desktop: gave up after ${tries}x50 ms waiting for $what" >&2
  return 1
}

# Runs a command in place of the calling subshell, through desktop_runner
# when the desktop set one.
desktop_exec() {
  if [ -n "$desktop_runner" ]; then
    "$desktop_runner" "$@"
    exit
  fi
  exec "$@"
}

# Starts a child, ended with the script; its standard output and error go to
# NAME.log in the folder, its standard input is empty. Sets NAME_pid.
#   desktop_launch NAME COMMAND...
desktop_launch() {
  local name=$1
  shift
  (desktop_exec "$@") </dev/null >"$DESKTOP_WORK/$name.log" 2>&1 &
  desktop_child $!
  printf -v "${name}_pid" %s $!
}

# Starts a child that talks in lines through two named pipes in the folder,
# NAME.in (its standard input) and NAME.out (its standard output); its
# standard error goes to NAME.log. The script holds both pipes open, so
# neither side ever sees an end until the desktop ends. Sets NAME_pid,
# NAME_in and NAME_out (descriptors of the script's own for writing and
# reading).
#   desktop_spawn NAME COMMAND...
desktop_spawn() {
  local name=$1 in out fd
  shift
  in=$DESKTOP_WORK/$name.in out=$DESKTOP_WORK/$name.out
  mkfifo -m 600 "$in" "$out"
  # The pipes of children started before are not this one's to hold open.
  (
    for fd in "${desktop_fds[@]}"; do eval "exec $fd>&-"; done
    desktop_exec "$@"
  ) <"$in" >"$out" 2>"$DESKTOP_WORK/$name.log" &
  desktop_child $!
  printf -v "${name}_pid" %s $!
  # Read-write opens, so that neither side waits for the other to open.
  exec {fd}<>"$in"
  printf -v "${name}_in" %s "$fd"
  desktop_fds+=("$fd")
  exec {fd}<>"$out"
  printf -v "${name}_out" %s "$fd"
  desktop_fds+=("$fd")
}

# Waits for the first line of a spawned fixture, "ready PID", which it writes
# once its window is up; says what came instead when it is not that.
#   desktop_await_ready NAME SECONDS
desktop_await_ready() {
  local out ready=
  out=${1}_out
  read -r -t "$2" ready <&"${!out}" || true
  [[ $ready == "ready "* ]] && return 0
  echo "desktop: $1 did not say it was ready within $2 s (it said \"$ready\")" >&2
  return 1
}

# Starts a private bus (a session-type dbus-daemon) at
# $DESKTOP_WORK/runtime/NAME, ended with the script; sets VARIABLE to its
# address.
#   desktop_start_bus NAME VARIABLE
desktop_start_bus() {
  local name=$1 work=$DESKTOP_WORK
  (desktop_exec dbus-daemon --session --nofork --nosyslog --address="unix:path=$work/runtime/$name" \
    --print-address=3) 3>"$work/$name-address" >"$work/$name.log" 2>&1 &
  desktop_child $!
  desktop_await "the bus $name to print its address" 10 test -s "$work/$name-address" || return 1
  printf -v "$2" %s "$(head -n1 "$work/$name-address")"
}

# Prints the last lines of every log in the folder, for a failure report.
desktop_logs() {
  local log
  for log in "$DESKTOP_WORK"/*.log; do
    [ -e "$log" ] || continue
    echo "--- $log"
    tail -n 20 "$log"
  done
}
