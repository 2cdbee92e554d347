# shellcheck shell=bash
# What the launchers of foveal's desktop checks share, sourced, not run:
#
#   check_desktop_needs TOOL...      # ends the script (2) when one is not installed
#   check_desktop_foveal PATH        # foveal's executable as an absolute path in $foveal
#   check_desktop_start              # the virtual desktop (scripts/lib/virtual-desktop.sh;
#                                    # it ends with the script), FOVEAL_TEST_WORK
#   check_desktop_start_with_fixture_editor   # the same, accessibility on, the fixture the editor
#   check_desktop_run SCRIPT ARGUMENT...      # one check script in it; ends the script

# shellcheck source=scripts/lib/virtual-desktop.sh
. "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib/virtual-desktop.sh"

check_desktop_needs() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/install-deps installs it)" >&2; exit 2; }
  done
}

# Sets foveal to the absolute path of PATH, or ends the script (2) when
# nothing executable is there.
check_desktop_foveal() {
  foveal=$(realpath "$1")
  [ -x "$foveal" ] || { echo "foveal not found at $foveal" >&2; exit 2; }
}

# Starts the virtual desktop and exports its work folder as FOVEAL_TEST_WORK.
# Ends the script where it cannot: status 77 (skipped) on a machine where no
# X server can start, the desktop's logs and its status otherwise.
check_desktop_start() {
  virtual_desktop_start || {
    local status=$?
    if [ "$status" -eq 77 ]; then echo "skipped: no X server could start"; exit 77; fi
    desktop_logs >&2
    exit "$status"
  }
  export FOVEAL_TEST_WORK=$VIRTUAL_DESKTOP_WORK
}

# check_desktop_start, with the accessibility switch on and foveal's GTK
# fixture (tests/linux/fixtures/notes_app.py) as the one editor whose text may
# be read: its entry in the desktop's applications folder.
check_desktop_start_with_fixture_editor() {
  check_desktop_start
  cp "$(dirname "${BASH_SOURCE[0]}")/fixtures/org.gnome.TextEditor.desktop" "$VIRTUAL_DESKTOP_WORK/data/applications/"
  virtual_desktop_enable_accessibility
}

# Runs a check script (then its arguments) on the system's python3 and ends
# the script with its status, showing the desktop's logs when it failed.
check_desktop_run() {
  local status=0
  /usr/bin/python3 "$@" || status=$?
  if [ "$status" -ne 0 ]; then desktop_logs; fi
  exit "$status"
}
