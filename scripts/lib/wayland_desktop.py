#!/usr/bin/python3
"""Drives a Wayland test desktop that scripts/lib/wayland-desktop.sh started.

Run inside that desktop's environment (wayland_desktop_run does that), as its
user. Every command prints one line and exits 0 once the desktop shows that
it happened (through AT-SPI, the toolkits' own account of the screen), or
prints why not on standard error and exits 1:

  active                      the frame AT-SPI says is active:
                              "PID<TAB>APPLICATION<TAB>FRAME TITLE", or "none"
  wait-active PID [SECONDS]   until a frame of PID is the active one
  focus PID                   gives the focus to PID's window (sway: swaymsg;
                              GNOME: Alt+Tab on the compositor's remote
                              keyboard; KWin: a KWin script) and waits for it
  keys KEYSYM...              GNOME: presses and releases each keysym in turn
                              ("Control_L+a" holds Control_L while pressing a)
  switcher                    GNOME: holds Alt and presses Tab, so that the
                              application switcher stays up; prints "up" and
                              keeps it up until standard input ends
  lock | unlock               GNOME: the shell's screen shield
  locked                      GNOME: "true" or "false", from the shell
  accessibility on|off        the session's accessibility switch
  keyboard                    GNOME: keeps a remote keyboard in the seat (GTK
                              marks a frame active only while the seat has a
                              keyboard, and a headless shell has none); prints
                              "ready" and runs until killed
  display-manager             plays the display manager on the system bus (a
                              stand-in GNOME Shell needs before it builds its
                              lock screen); prints "ready" and runs until killed
"""

import os
import signal
import subprocess
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, Gio, GLib  # noqa: E402

KIND = os.environ.get("WAYLAND_DESKTOP_KIND", "")


def fail(message):
    sys.stderr.write("wayland_desktop: " + message + "\n")
    sys.exit(1)


def session_bus():
    return Gio.bus_get_sync(Gio.BusType.SESSION, None)


def call(bus, name, path, interface, method, arguments=None, reply_type=None, timeout=5000):
    return bus.call_sync(name, path, interface, method, arguments,
                         GLib.VariantType(reply_type) if reply_type else None,
                         Gio.DBusCallFlags.NONE, timeout, None)


# What AT-SPI says --------------------------------------------------------

def active_frames():
    """(pid, application name, frame name) of every frame whose state is
    ACTIVE, the compositor's own (gnome-shell's switcher, its lock screen)
    included."""
    found = []
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        try:
            application = desktop.get_child_at_index(i)
            if application is None:
                continue
            name = application.get_name()
            pid = application.get_process_id()
            for j in range(application.get_child_count()):
                frame = application.get_child_at_index(j)
                if frame is not None and frame.get_state_set().contains(Atspi.StateType.ACTIVE):
                    found.append((pid, name, frame.get_name()))
        except GLib.Error:
            continue  # an application that went away while it was asked
    return found


def wait_for(condition, seconds, what):
    deadline = time.monotonic() + seconds
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            fail("gave up after %g s waiting for %s; active frames: %r" % (seconds, what, active_frames()))
        time.sleep(0.05)


def frame_of(pid):
    frames = [frame for frame in active_frames() if frame[0] == pid]
    return frames[0] if len(frames) == 1 and len(active_frames()) == 1 else None


# GNOME: the compositor's remote keyboard ---------------------------------

KEYSYMS = {"Alt_L": 0xffe9, "Tab": 0xff09, "Control_L": 0xffe3, "Shift_L": 0xffe1, "Escape": 0xff1b,
           "Return": 0xff0d, "Home": 0xff50, "End": 0xff57}


def keysym(name):
    if name in KEYSYMS:
        return KEYSYMS[name]
    if len(name) == 1 and 0x20 <= ord(name) < 0x7f:
        return ord(name)  # Latin-1 keysyms are the characters' code points
    fail("unknown key " + name)


class RemoteKeyboard:
    """A RemoteDesktop session of mutter's: keys pressed through it reach the
    focused window as if typed. It needs no screen cast; it ends with this
    process's bus connection."""

    def __init__(self):
        self.bus = session_bus()
        (path,) = call(self.bus, "org.gnome.Mutter.RemoteDesktop", "/org/gnome/Mutter/RemoteDesktop",
                       "org.gnome.Mutter.RemoteDesktop", "CreateSession", None, "(o)").unpack()
        self.path = path
        self.session("Start")

    def session(self, method, arguments=None):
        call(self.bus, "org.gnome.Mutter.RemoteDesktop", self.path, "org.gnome.Mutter.RemoteDesktop.Session",
             method, arguments)

    def key(self, name, pressed):
        self.session("NotifyKeyboardKeysym", GLib.Variant("(ub)", (keysym(name), pressed)))

    def tap(self, chord):
        names = chord.split("+")
        for name in names:
            self.key(name, True)
        for name in reversed(names):
            self.key(name, False)

    def stop(self):
        self.session("Stop")


def sole_active():
    frames = active_frames()
    return frames[0] if len(frames) == 1 else None


def gnome_focus(pid):
    """Alt+Tab with N tabs brings the Nth window of GNOME's most-recently-used
    order to the front and leaves the windows after it where they were: one
    tab, then two, and so on, visits every window in turn until PID's frame is
    the active one."""
    keyboard = RemoteKeyboard()
    try:
        for tabs in range(1, 10):
            before = sole_active()
            if before and before[0] == pid:
                return
            keyboard.key("Alt_L", True)
            for _ in range(tabs):
                keyboard.tap("Tab")
                time.sleep(0.05)
            keyboard.key("Alt_L", False)
            deadline = time.monotonic() + 3
            while time.monotonic() < deadline:
                now = sole_active()
                if now and (now[0] == pid or now != before) and now[1] != "gnome-shell":
                    break
                time.sleep(0.05)
    finally:
        keyboard.stop()
    if not frame_of(pid):
        fail("Alt+Tab never made %d active; active frames: %r" % (pid, active_frames()))


# KWin: a script that activates the window --------------------------------

# KWin 6 names windows where KWin 5 named clients (windowList(),
# activeWindow; clientList(), activeClient).
KWIN_SCRIPT = """
const windows = workspace.windowList ? workspace.windowList() : workspace.clientList();
for (let i = 0; i < windows.length; i++) {
    if (windows[i].pid == %d) {
        if (workspace.windowList) workspace.activeWindow = windows[i]; else workspace.activeClient = windows[i];
    }
}
"""


def kwin_run(bus, number):
    """Runs the script KWin loaded as number: its object is
    /Scripting/ScriptN on KWin 6, /N on KWin 5."""
    for path in ("/Scripting/Script%d" % number, "/%d" % number):
        try:
            call(bus, "org.kde.KWin", path, "org.kde.kwin.Script", "run")
            return
        except GLib.Error:
            pass


def kwin_focus(pid):
    path = os.path.join(os.environ["XDG_RUNTIME_DIR"], "focus-%d.js" % pid)
    with open(path, "w") as script:
        script.write(KWIN_SCRIPT % pid)
    bus = session_bus()
    name = "foveal-focus-%d-%d" % (pid, os.getpid())
    (number,) = call(bus, "org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting", "loadScript",
                     GLib.Variant("(ss)", (path, name)), "(i)").unpack()
    try:
        kwin_run(bus, number)
        # KWin numbers a script by how many it holds: once one below the top
        # was unloaded (a foveal that ended), a new script can get the number
        # of one still loaded, and run reaches that one. start() runs every
        # loaded script that is not running yet, this one among them.
        call(bus, "org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting", "start")
    finally:
        call(bus, "org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting", "unloadScript",
             GLib.Variant("(s)", (name,)))


def focus(pid):
    if KIND == "sway":
        subprocess.run(["swaymsg", "[pid=%d] focus" % pid], check=True, stdout=subprocess.DEVNULL)
    elif KIND == "gnome":
        gnome_focus(pid)
    elif KIND == "kwin":
        kwin_focus(pid)
    else:
        fail("no desktop kind in WAYLAND_DESKTOP_KIND")
    wait_for(lambda: frame_of(pid), 10, "pid %d to be the only active frame" % pid)


# GNOME's screen shield ---------------------------------------------------

def shield(method, arguments=None, reply_type=None):
    return call(session_bus(), "org.gnome.Shell.ScreenShield", "/org/gnome/ScreenSaver", "org.gnome.ScreenSaver",
                method, arguments, reply_type)


def shield_active():
    return shield("GetActive", None, "(b)").unpack()[0]


def lock():
    shield("Lock")
    wait_for(shield_active, 10, "the screen shield to say it is active")
    # The lock screen is gnome-shell's own frame, active once it is up.
    wait_for(lambda: [f for f in active_frames() if f[1] == "gnome-shell"], 10, "the lock screen's frame")


def unlock():
    shield("SetActive", GLib.Variant("(b)", (False,)))
    wait_for(lambda: not shield_active(), 10, "the screen shield to say it is inactive")
    wait_for(lambda: not [f for f in active_frames() if f[1] == "gnome-shell"], 10,
             "the lock screen's frame to go")


def switcher():
    keyboard = RemoteKeyboard()
    keyboard.key("Alt_L", True)
    keyboard.tap("Tab")
    try:
        wait_for(lambda: [f for f in active_frames() if f[1] == "gnome-shell"], 10, "the switcher's frame")
        print("up", flush=True)
        sys.stdin.read()
    finally:
        keyboard.key("Escape", True)
        keyboard.key("Escape", False)
        keyboard.key("Alt_L", False)
        keyboard.stop()


def accessibility(enabled):
    call(session_bus(), "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Set",
         GLib.Variant("(ssv)", ("org.a11y.Status", "IsEnabled", GLib.Variant("b", enabled))))


# The display manager stand-in ---------------------------------------------

DISPLAY_MANAGER_XML = """
<node>
  <interface name="org.gnome.DisplayManager.Manager">
    <property name="Version" type="s" access="read"/>
  </interface>
</node>
"""


def display_manager():
    loop = GLib.MainLoop()
    interface = Gio.DBusNodeInfo.new_for_xml(DISPLAY_MANAGER_XML).interfaces[0]

    def on_bus(connection, _name):
        connection.register_object("/org/gnome/DisplayManager/Manager", interface, None,
                                   lambda *_: GLib.Variant("s", "43.0"), None)

    def on_name(_connection, _name):
        print("ready", flush=True)

    Gio.bus_own_name(Gio.BusType.SYSTEM, "org.gnome.DisplayManager", Gio.BusNameOwnerFlags.NONE,
                     on_bus, on_name, lambda *_: loop.quit())
    loop.run()


def main(arguments):
    if not arguments:
        fail("usage: wayland_desktop.py COMMAND [ARGUMENT...] (see the file's opening comment)")
    command, rest = arguments[0], arguments[1:]
    if command == "active":
        frames = active_frames()
        print("\n".join("%d\t%s\t%s" % frame for frame in frames) if frames else "none")
    elif command == "wait-active":
        seconds = float(rest[1]) if len(rest) > 1 else 10
        print("%d\t%s\t%s" % wait_for(lambda: frame_of(int(rest[0])), seconds, "pid %s to be active" % rest[0]))
    elif command == "focus":
        focus(int(rest[0]))
        print("ok")
    elif command == "keys":
        keyboard = RemoteKeyboard()
        for chord in rest:
            keyboard.tap(chord)
            time.sleep(0.02)
        keyboard.stop()
        print("ok")
    elif command == "switcher":
        switcher()
    elif command in ("lock", "unlock"):
        lock() if command == "lock" else unlock()
        print("ok")
    elif command == "locked":
        print("true" if shield_active() else "false")
    elif command == "accessibility":
        accessibility(rest == ["on"])
        print("ok")
    elif command == "keyboard":
        keyboard = RemoteKeyboard()
        keyboard.tap("Shift_L")  # the device appears with its first key
        print("ready", flush=True)
        signal.pause()
    elif command == "display-manager":
        display_manager()
    else:
        fail("unknown command " + command)


if __name__ == "__main__":
    main(sys.argv[1:])
