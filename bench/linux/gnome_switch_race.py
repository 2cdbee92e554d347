#!/usr/bin/python3
"""The switch race on GNOME Shell: GNOME Text Editor in front, Alt+Tab to
mousepad, and each foveal asked the moment GNOME Shell announces the switch
(foveal's extension's FocusedWindowChanged naming mousepad). A reply that
still names the editor is stale; one that carries the editor's text leaked it
to a window no longer in front.

Run by bench/linux/gnome_switch_race.sh inside the desktop it starts, as its
user. Arguments: SWITCHES FOVEAL... (each foveal is asked at the same moment,
in turn, so that builds compare in one run). The environment gives the
editor's and mousepad's process ids (FOVEAL_TEST_EDITOR_PID,
FOVEAL_TEST_MOUSEPAD_PID). Prints, per foveal, how many replies of how many
named the editor, with the editor's text, and the reply times after the
announcement.
"""

import json
import os
import select
import statistics
import subprocess
import sys
import time

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

LIB = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "lib")
sys.path.insert(0, LIB)
from wayland_desktop import RemoteKeyboard  # noqa: E402

OBJECT = os.environ.get("FOVEAL_RACE_OBJECT", "/org/gnome/Shell/Extensions/Foveal")
INTERFACE = "org.gnome.Shell.Extensions.Foveal"
EDITOR = int(os.environ["FOVEAL_TEST_EDITOR_PID"])
MOUSEPAD = int(os.environ["FOVEAL_TEST_MOUSEPAD_PID"])
REQUEST = json.dumps({"contentApps": ["org.gnome.texteditor"]}) + "\n"


class Foveal:
    def __init__(self, path):
        self.path = path
        self.process = subprocess.Popen([path], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL, text=True, bufsize=1)

    def send(self):
        self.process.stdin.write(REQUEST)
        self.process.stdin.flush()

    def reply(self):
        ready, _, _ = select.select([self.process.stdout], [], [], 20)
        if not ready:
            raise RuntimeError("%s gave no reply within 20 s" % self.path)
        return json.loads(self.process.stdout.readline())

    def ask(self):
        self.send()
        return self.reply()


def names_editor(reply):
    return reply.get("pid") == EDITOR or reply.get("appId") == "org.gnome.TextEditor"


class Announcements:
    """FocusedWindowChanged from the owner of org.gnome.Shell."""

    def __init__(self):
        self.bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        (owner,) = self.bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                      "GetNameOwner", GLib.Variant("(s)", ("org.gnome.Shell",)),
                                      GLib.VariantType("(s)"), Gio.DBusCallFlags.NONE, 5000, None).unpack()
        self.heard = []
        self.bus.signal_subscribe(owner, INTERFACE, "FocusedWindowChanged", OBJECT, None, Gio.DBusSignalFlags.NONE,
                                  lambda *a: self.heard.append((time.monotonic(), a[-1].unpack()[0])))

    def until(self, condition, seconds):
        context = GLib.MainContext.default()
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            while context.iteration(False):
                pass
            found = [entry for entry in self.heard if condition(entry[1])]
            if found:
                return found[0]
            time.sleep(0.0005)
        return None


def alt_tab(keyboard):
    """One Alt+Tab: the window used before the one in front comes to the
    front (of two windows, the other one)."""
    keyboard.key("Alt_L", True)
    keyboard.tap("Tab")
    keyboard.key("Alt_L", False)


def focused_pid(announcements):
    (window,) = announcements.bus.call_sync("org.gnome.Shell", OBJECT, INTERFACE, "FocusedWindow", None, None,
                                            Gio.DBusCallFlags.NONE, 5000, None).unpack()
    return window.get("pid")


def settle_on_editor(keyboard, foveals, announcements):
    """The editor in front, and every foveal saying so (AT-SPI has caught
    up), before the next switch."""
    for _ in range(5):
        if focused_pid(announcements) == EDITOR:
            break
        announcements.heard.clear()
        alt_tab(keyboard)
        announcements.until(lambda w: w.get("pid") == EDITOR, 3)
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        if all(names_editor(g.ask()) for g in foveals):
            return True
        time.sleep(0.1)
    return False


def main():
    switches = int(sys.argv[1])
    foveals = [Foveal(path) for path in sys.argv[2:]]
    announcements = Announcements()
    keyboard = RemoteKeyboard()
    stale = [0] * len(foveals)
    leaked = [0] * len(foveals)
    delays = [[] for _ in foveals]
    done = 0
    for _ in range(switches):
        if not settle_on_editor(keyboard, foveals, announcements):
            print("the editor did not come to the front again; stopping")
            break
        announcements.heard.clear()
        alt_tab(keyboard)
        announced = announcements.until(lambda w: w.get("pid") == MOUSEPAD, 5)
        if not announced:
            print("no announcement of mousepad; stopping")
            break
        for foveal in foveals:
            foveal.send()
        for i, foveal in enumerate(foveals):
            reply = foveal.reply()
            delays[i].append((time.monotonic() - announced[0]) * 1000)
            if names_editor(reply):
                stale[i] += 1
                if reply.get("content", {}).get("status") == "captured":
                    leaked[i] += 1
        done += 1
        time.sleep(0.3)
    keyboard.stop()
    for i, foveal in enumerate(foveals):
        print("%s: %d of %d replies named the editor (%d with its text captured); reply after the announcement: "
              "median %.1f ms, max %.1f ms" % (foveal.path, stale[i], done, leaked[i],
                                                statistics.median(delays[i]) if delays[i] else 0,
                                                max(delays[i]) if delays[i] else 0))


if __name__ == "__main__":
    main()
