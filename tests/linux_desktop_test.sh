#!/usr/bin/env bash
# The desktop test: starts a virtual desktop (Xvfb, a session bus, a system
# bus, openbox; the accessibility bus starts on demand), runs foveal in it
# against a small GTK 3 editor and GNOME Text Editor, driven with xdotool, and
# checks the replies.
#
# usage: tests/linux_desktop_test.sh [FOVEAL]   (default: build/foveal)
#
# Needs: Xvfb, dbus-daemon, dbus-send, openbox, xprop, xdotool, at-spi2-core,
# gnome-text-editor, and the system python3 with GTK 3 (python3-gi,
# gir1.2-gtk-3.0).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)

# shellcheck source=tests/linux/check_desktop.sh
. "$here/linux/check_desktop.sh"
check_desktop_needs xdotool gnome-text-editor
check_desktop_foveal "${1:-$here/../build/foveal}"

# The virtual desktop (Xvfb, a private session bus and data folders,
# openbox), shared with the demo and the benchmark; it ends with the script.
# The one case that is skipped (exit status 77): a machine where no X server
# can start.
check_desktop_start
work=$VIRTUAL_DESKTOP_WORK
export FOVEAL_TEST_WORK=$work FOVEAL_TEST_X_PID=$VIRTUAL_DESKTOP_X_PID FOVEAL_TEST_WM_PID=$VIRTUAL_DESKTOP_WM_PID

# A private system bus, where the test plays the login manager, and a second
# session bus with nothing running on it (its accessibility bus launcher can
# only be started on demand, which foveal must never do).
desktop_start_bus system-bus DBUS_SYSTEM_BUS_ADDRESS || exit 1
export DBUS_SYSTEM_BUS_ADDRESS
desktop_start_bus empty-bus FOVEAL_TEST_EMPTY_BUS || exit 1
export FOVEAL_TEST_EMPTY_BUS
mkdir -p "$work/home" "$work/empty-runtime"
chmod 700 "$work/empty-runtime"

# The applications the test knows: the editor by its application id (GNOME
# Text Editor's, the one whose text may be read; the fixture's entry hides the
# real one until the test removes it), and a browser-like one by its window
# class.
cp "$here/linux/fixtures/org.gnome.TextEditor.desktop" "$work/data/applications/"
cat >"$work/data/applications/org.example.Surfer.desktop" <<'ENTRY'
[Desktop Entry]
Type=Application
Name=Surfer Browser
Exec=true
StartupWMClass=Surfer
MimeType=x-scheme-handler/https;
ENTRY

check_desktop_run "$here/linux/desktop_check.py" "$foveal" "$here/linux/fixtures/notes_app.py" "${@:2}"
