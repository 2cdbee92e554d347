# shellcheck shell=bash
# What the launchers of glance's desktop checks share: starting the virtual
# desktop (scripts/lib/virtual-desktop.sh; it ends with the script) and
# running one check script in it. Sourced, not run.

# shellcheck source=scripts/lib/virtual-desktop.sh
. "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib/virtual-desktop.sh"

# Starts the virtual desktop and exports its work folder as GLANCE_TEST_WORK.
# Ends the script where it cannot: status 77 (skipped) on a machine where no
# X server can start, the desktop's logs and its status otherwise.
check_desktop_start() {
  virtual_desktop_start || {
    local status=$?
    if [ "$status" -eq 77 ]; then echo "skipped: no X server could start"; exit 77; fi
    virtual_desktop_logs >&2
    exit "$status"
  }
  export GLANCE_TEST_WORK=$VIRTUAL_DESKTOP_WORK
}

# check_desktop_start, with the accessibility switch on and glance's GTK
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
  if [ "$status" -ne 0 ]; then virtual_desktop_logs; fi
  exit "$status"
}
