#!/usr/bin/python3
"""Checks foveal's GNOME Shell extension in a headless GNOME Shell that
tests/linux/gnome_extension_test.sh started with the extension installed in
the user's own data folder and enabled in its settings before the shell
started, and with two real programs open: GNOME Text Editor and mousepad.

Runs inside the desktop, as its user. The environment gives the programs'
process ids (FOVEAL_TEST_EDITOR_PID, FOVEAL_TEST_MOUSEPAD_PID) and the names
of the files they have open (FOVEAL_TEST_EDITOR_FILE, _MOUSEPAD_FILE);
WAYLAND_DESKTOP_WORK is the desktop's folder, whose compositor.log is GNOME
Shell's output. What the extension says is compared with what the windows
really are: the process each program was started as, the desktop entry
installed for it, and the title its toolkit gives its frame on AT-SPI.
Prints one line per check and a closing "N passed, N failed" line; exits
non-zero when any failed.
"""

import os
import signal
import subprocess
import sys
import time

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from foveal_checks import check, run_scenario, summary, wayland_control, wayland_frame_title  # noqa: E402

UUID = "focused-window@foveal"
OBJECT = "/org/gnome/Shell/Extensions/Foveal"
INTERFACE = "org.gnome.Shell.Extensions.Foveal"
SHELL_LOG = os.path.join(os.environ["WAYLAND_DESKTOP_WORK"], "compositor.log")
# What each window is: its process, its desktop entry (installed by its
# package), the class its toolkit gives it on Wayland, and its file.
WINDOWS = {
    "editor": {"pid": int(os.environ["FOVEAL_TEST_EDITOR_PID"]), "app-id": "org.gnome.TextEditor.desktop",
               "wm-class": "org.gnome.TextEditor", "file": os.environ["FOVEAL_TEST_EDITOR_FILE"]},
    "mousepad": {"pid": int(os.environ["FOVEAL_TEST_MOUSEPAD_PID"]), "app-id": "org.xfce.mousepad.desktop",
                 "wm-class": "mousepad", "file": os.environ["FOVEAL_TEST_MOUSEPAD_FILE"]},
}
KEYS = ("pid", "app-id", "wm-class", "title", "id", "serial")


def shell_messages():
    """GNOME Shell's lines about the extension (its errors among them)."""
    with open(SHELL_LOG, encoding="utf-8", errors="replace") as log:
        return [line for line in log if "focusedWindow.js" in line or UUID in line]


class Shell:
    """The extension as a client of the session bus sees it: calls to
    org.gnome.Shell, and the signals of the connection that owns that name
    (no other client's)."""

    def __init__(self):
        self.bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        (self.owner,) = self.bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                           "GetNameOwner", GLib.Variant("(s)", ("org.gnome.Shell",)),
                                           GLib.VariantType("(s)"), Gio.DBusCallFlags.NONE, 5000, None).unpack()
        self.heard = []
        self.bus.signal_subscribe(self.owner, INTERFACE, "FocusedWindowChanged", OBJECT, None,
                                  Gio.DBusSignalFlags.NONE, self._on_signal)

    def _on_signal(self, _bus, _sender, _path, _interface, _name, parameters):
        self.heard.append(parameters.unpack()[0])

    def listen(self, seconds, until=lambda: False):
        """Takes in the signals that come within `seconds`, or until the
        condition holds; whether it does."""
        context = GLib.MainContext.default()
        deadline = time.monotonic() + seconds
        while not until() and time.monotonic() < deadline:
            if not context.iteration(False):
                time.sleep(0.01)
        while context.iteration(False):
            pass
        return until()

    def call(self, interface, method, arguments=None, path=OBJECT, name="org.gnome.Shell"):
        return self.bus.call_sync(name, path, interface, method, arguments, None, Gio.DBusCallFlags.NONE, 5000,
                                  None).unpack()

    def focused_window(self):
        """The reply, with every signal that came before it taken in."""
        (window,) = self.call(INTERFACE, "FocusedWindow")
        self.listen(0)
        return window

    def extension_info(self):
        (info,) = self.call("org.gnome.Shell.Extensions", "GetExtensionInfo", GLib.Variant("(s)", (UUID,)),
                            path="/org/gnome/Shell")
        return info

    def last_serial(self):
        return max((window["serial"] for window in self.heard if "serial" in window), default=0)


def gnome_extensions(command):
    subprocess.run(["gnome-extensions", command, UUID], check=True, timeout=30)


def rising(serials):
    return all(a < b for a, b in zip(serials, serials[1:]))


def check_names(shell, label, name, window):
    """The reply names the window as the program really is."""
    truth = WINDOWS[name]
    for key in ("pid", "app-id", "wm-class"):
        check("%s: %s is %r" % (label, key, truth[key]), window.get(key) == truth[key], "reply %r" % window)
    check("%s: the title names the file" % label, os.path.basename(truth["file"]) in window.get("title", ""),
          "reply %r" % window)
    # The toolkit's own account of its frame's title may come a moment later.
    deadline = time.monotonic() + 5
    while wayland_frame_title(truth["pid"]) != window.get("title") and time.monotonic() < deadline:
        time.sleep(0.1)
    check("%s: the title is the one AT-SPI gives the frame" % label,
          wayland_frame_title(truth["pid"]) == window.get("title"),
          "AT-SPI %r, reply %r" % (wayland_frame_title(truth["pid"]), window))


def switch_to(shell, name):
    """Gives name's window the focus (Alt+Tab on the compositor's keyboard);
    the signals heard meanwhile and the reply after."""
    before = len(shell.heard)
    wayland_control("focus", str(WINDOWS[name]["pid"]))
    shell.listen(5, lambda: any(w.get("pid") == WINDOWS[name]["pid"] for w in shell.heard[before:]))
    # Heard before the call: the call itself brings the extension up to date.
    heard = shell.heard[before:]
    return heard, shell.focused_window()


def scenario_enabled_at_start(shell):
    info = shell.extension_info()
    data = os.path.join(os.environ["XDG_DATA_HOME"], "gnome-shell", "extensions", UUID)
    check("start: the shell loaded the extension from the user's data folder", info.get("path") == data,
          "info %r" % info)
    check("start: the shell says it is enabled (state 1)", info.get("state") == 1, "info %r" % info)
    window = shell.focused_window()
    check("start: FocusedWindow() names the editor, in front", window.get("pid") == WINDOWS["editor"]["pid"],
          "reply %r" % window)
    check("start: the reply holds exactly the agreed keys", sorted(window) == sorted(KEYS), "reply %r" % window)
    check("start: the id is the window's, not zero", window.get("id", 0) > 0, "reply %r" % window)
    for truth in WINDOWS.values():
        check("start: the desktop entry %s is installed" % truth["app-id"],
              os.path.exists(os.path.join("/usr/share/applications", truth["app-id"])))


def scenario_switches(shell):
    """Six switches between the two programs: each one announced, each
    reply right, the serial rising throughout."""
    for turn, name in enumerate(["mousepad", "editor"] * 3, 1):
        serial_before = shell.last_serial()
        heard, window = switch_to(shell, name)
        label = "switch %d to %s" % (turn, name)
        check("%s: FocusedWindowChanged came, before any call" % label,
              any(w.get("pid") == WINDOWS[name]["pid"] for w in heard), "heard %r" % heard)
        check("%s: the last signal is the reply" % label, bool(heard) and heard[-1] == window,
              "heard %r, reply %r" % (heard, window))
        check("%s: the serial rose" % label, window.get("serial", 0) > serial_before,
              "before %d, reply %r" % (serial_before, window))
        check_names(shell, label, name, window)
    ids = {}
    for window in shell.heard:
        if "pid" in window:
            ids.setdefault(window["pid"], set()).add(window["id"])
    check("switches: each window kept one id", all(len(v) == 1 for v in ids.values()) and len(ids) == 2,
          "ids by pid %r" % ids)
    serials = [window["serial"] for window in shell.heard if "serial" in window]
    check("switches: every signal's serial is above the one before", rising(serials), "serials %r" % serials)


def scenario_title(shell):
    """A change of the focused window's title is a change too: mousepad
    marks its title when its text is modified, and unmarks it on undo."""
    _, window = switch_to(shell, "mousepad")
    original = window.get("title")
    for keys, label in (("x", "typing"), ("Control_L+z", "undoing")):
        before = len(shell.heard)
        serial_before = shell.last_serial()
        wayland_control("keys", keys)
        came = shell.listen(5, lambda: any(w.get("title") != shell.heard[before - 1].get("title")
                                           for w in shell.heard[before:]))
        heard = shell.heard[before:]
        window = shell.focused_window()
        check("title, %s: FocusedWindowChanged came with the new title, before any call" % label,
              came and heard[-1] == window, "heard %r, reply %r" % (heard, window))
        check("title, %s: the serial rose" % label, window.get("serial", 0) > serial_before, "reply %r" % window)
        check("title, %s: still mousepad's window" % label, window.get("pid") == WINDOWS["mousepad"]["pid"] and
              window.get("id") == shell.heard[before - 1].get("id"), "reply %r" % window)
        check_names(shell, "title, %s" % label, "mousepad", window)
        if label == "typing":
            check("title, typing: the title changed", window.get("title") != original,
                  "before %r, now %r" % (original, window.get("title")))
        else:
            check("title, undoing: the title is the first one again", window.get("title") == original,
                  "before %r, now %r" % (original, window.get("title")))


def scenario_disable_enable(shell):
    """Disabling removes the object and every signal connection; enabling
    again brings it back with a higher serial."""
    switch_to(shell, "editor")
    messages = len(shell_messages())
    gnome_extensions("disable")
    shell.listen(1)
    state = shell.extension_info().get("state")
    check("disabled: the shell says so (state 2)", state == 2, "state %r" % state)
    gone, detail = absent(shell)
    check("disabled: FocusedWindow() is no longer there", gone, detail)
    (xml,) = shell.call("org.freedesktop.DBus.Introspectable", "Introspect", path="/org/gnome/Shell/Extensions")
    check("disabled: no object Foveal under /org/gnome/Shell/Extensions", 'name="Foveal"' not in xml, xml)
    serial_before = shell.last_serial()
    before = len(shell.heard)
    wayland_control("focus", str(WINDOWS["mousepad"]["pid"]))
    shell.listen(1)
    check("disabled: a switch sends no signal", len(shell.heard) == before, "heard %r" % shell.heard[before:])
    new_messages = shell_messages()[messages:]
    check("disabled: the shell logged nothing about the extension on that switch", not new_messages,
          "".join(new_messages))

    gnome_extensions("enable")
    came = shell.listen(5, lambda: len(shell.heard) > before)
    heard = shell.heard[before:]
    window = shell.focused_window()
    check("enabled again: the state now was announced, before any call", came and heard[-1] == window,
          "heard %r, reply %r" % (heard, window))
    check("enabled again: the serial is above every earlier one", window.get("serial", 0) > serial_before,
          "before %d, reply %r" % (serial_before, window))
    check_names(shell, "enabled again", "mousepad", window)


def absent(shell):
    """Whether FocusedWindow() is gone (the shell knows no such object), and
    what came instead."""
    try:
        return False, "reply %r" % shell.focused_window()
    except GLib.Error as error:
        return "UnknownMethod" in error.message or "UnknownObject" in error.message, error.message


def scenario_locked(shell):
    """The shell disables its extensions while the screen is locked: nothing
    can be asked then, and after unlocking the serial goes on rising."""
    _, window = switch_to(shell, "editor")
    serial_before = shell.last_serial()
    before = len(shell.heard)
    wayland_control("lock")
    gone, detail = absent(shell)
    check("locked: FocusedWindow() is not there", gone, detail)
    wayland_control("unlock")
    came = shell.listen(5, lambda: len(shell.heard) > before)
    window = shell.focused_window()
    check("unlocked: the state was announced, before any call", came and shell.heard[-1] == window,
          "heard %r, reply %r" % (shell.heard[before:], window))
    check("unlocked: the serial is above every earlier one", window.get("serial", 0) > serial_before,
          "before %d, reply %r" % (serial_before, window))
    check_names(shell, "unlocked", "editor", window)


def scenario_close(shell):
    """The focused window closing: the reply never names it again."""
    _, window = switch_to(shell, "mousepad")
    before = len(shell.heard)
    os.kill(WINDOWS["mousepad"]["pid"], signal.SIGTERM)
    came = shell.listen(10, lambda: any(w.get("pid") != WINDOWS["mousepad"]["pid"] for w in shell.heard[before:]))
    window = shell.focused_window()
    check("closed: FocusedWindowChanged came, before any call", came, "heard %r" % shell.heard[before:])
    check("closed: the reply no longer names mousepad", window.get("pid") != WINDOWS["mousepad"]["pid"],
          "reply %r" % window)
    serials = [w["serial"] for w in shell.heard if "serial" in w]
    check("closed: every signal's serial is above the one before", rising(serials), "serials %r" % serials)


SCENARIOS = [("start", scenario_enabled_at_start), ("switches", scenario_switches), ("title", scenario_title),
             ("disable and enable", scenario_disable_enable), ("locked", scenario_locked), ("close", scenario_close)]


def main():
    shell = Shell()
    for name, scenario in SCENARIOS:
        run_scenario(name, scenario, shell)
    errors = [line for line in shell_messages() if "rror" in line or "WARNING" in line]
    check("the shell logged no error about the extension", not errors, "".join(errors))
    return summary()


if __name__ == "__main__":
    sys.exit(main())
