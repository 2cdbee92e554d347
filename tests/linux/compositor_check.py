#!/usr/bin/python3
"""Checks that on Wayland the compositor, not the accessibility bus, names
the window in front: the switch race (asked the moment the compositor reports
a switch away from GNOME Text Editor, foveal never names the editor) and the
attacks a client of the accessibility bus can make (a spoofed front window, a
borrowed process id, a bystander that blanks the front window). Where the
desktop has no compositor source (GNOME Shell without foveal's extension),
the attacks check the accessibility bus's own rules instead: frames of
connections the registry does not list never count, a slow bystander costs
no answer, and several processes' ACTIVE frames give a bare no-window. On
sway and KWin, an application in front that answers every call late costs no
request, the first after foveal starts included, more than the request's
second.

Runs inside a desktop that scripts/lib/wayland-desktop.sh started with its
standard clients (tests/linux/compositor_test.sh does both), as its user.
Arguments: FOVEAL [SCENARIO...]. Prints one line per check, and the switch
race's figure as an "info" line; exits non-zero when any check failed.
"""

import itertools
import json
import os
import re
import select
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import time

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from foveal_checks import (WAYLAND_CONTROL, check, run_scenario, scenarios_named, settle, summary,  # noqa: E402
                           wayland_control)

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.join(HERE, "fixtures")
KIND = os.environ["WAYLAND_DESKTOP_KIND"]
EDITOR = int(os.environ["FOVEAL_TEST_EDITOR_PID"])
EDITOR_TEXT = os.environ["FOVEAL_TEST_EDITOR_TEXT"]
OTHERS = [int(os.environ["FOVEAL_TEST_MOUSEPAD_PID"]), int(os.environ["FOVEAL_TEST_QT_PID"])]
CONTENT = {"contentApps": ["org.gnome.texteditor"]}
SWITCHES = 20
BROWSER_ID = "org.foveal.FakeBrowser"
BROWSER_TITLE = "Online banking - Fake Browser"
BROWSER_ENTRY = """[Desktop Entry]
Type=Application
Name=Fake Browser
Exec=/usr/bin/python3 %U
StartupWMClass=fakebrowser
MimeType=x-scheme-handler/http;x-scheme-handler/https;
"""
FOVEAL = None
# The build before, given by the run (FOVEAL_TEST_BEFORE) for the figures:
# the attacks' scenarios ask it beside foveal, and check foveal alone.
BEFORE = os.environ.get("FOVEAL_TEST_BEFORE") or None
# GNOME Shell runs foveal's extension (tests/linux/compositor_test.sh gnome --extension).
EXTENSION = os.environ.get("FOVEAL_TEST_EXTENSION") == "1"
session = Gio.bus_get_sync(Gio.BusType.SESSION)


def pump(seconds):
    """Lets the session connection's signals and calls in for a while."""
    context = GLib.MainContext.default()
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if not context.iteration(False):
            time.sleep(0.001)


class Foveal:
    """A foveal of the check's own, with an applications folder that adds the
    fake browser's entry (it declares https) to the installed ones."""

    def __init__(self, name, path=None, environment=None, fixture_editor=False):
        self.data = tempfile.mkdtemp(prefix="foveal-%s-" % name, dir=os.environ["HOME"])
        os.makedirs(os.path.join(self.data, "applications"))
        if fixture_editor:
            # The GTK 3 fixture stands for the editor whose text may be read.
            shutil.copy(os.path.join(FIXTURES, "org.gnome.TextEditor.desktop"), os.path.join(self.data, "applications"))
        with open(os.path.join(self.data, "applications", BROWSER_ID + ".desktop"), "w") as entry:
            entry.write(BROWSER_ENTRY)
        environment = dict(environment or os.environ, XDG_DATA_HOME=self.data)
        self.stderr = open(os.path.join(self.data, "stderr"), "w+")
        self.process = subprocess.Popen([path or FOVEAL], stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=self.stderr,
                                        text=True, encoding="utf-8", bufsize=1, env=environment)

    def ask(self, request, seconds=20):
        self.process.stdin.write(json.dumps(request) + "\n")
        self.process.stdin.flush()
        ready, _, _ = select.select([self.process.stdout], [], [], seconds)
        if not ready:
            return {"no-reply": True}
        return json.loads(self.process.stdout.readline())

    def kill(self):
        """Ends it as a crash would: no chance to clean up."""
        self.process.kill()
        self.process.wait(timeout=10)
        shutil.rmtree(self.data, ignore_errors=True)

    def close(self):
        self.process.stdin.close()
        self.process.wait(timeout=10)
        self.stderr.seek(0)
        written = self.stderr.read()
        shutil.rmtree(self.data, ignore_errors=True)
        return written


class Process:
    """A client the check starts itself, ended with the scenario."""

    def __init__(self, argv, env=None, ready=True):
        self.process = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL, text=True, env=env)
        self.line = None
        if ready:
            ready_now, _, _ = select.select([self.process.stdout], [], [], 20)
            self.line = self.process.stdout.readline().strip() if ready_now else ""
            if not self.line.startswith("ready"):
                raise RuntimeError("%s said %r" % (argv[1:2], self.line))

    def pid(self):
        return int(self.line.split()[1])

    def end(self):
        self.process.kill()
        self.process.wait()


def fake_browser():
    return Process(["/usr/bin/python3", os.path.join(FIXTURES, "notes_app.py"), "--wm-class", "FakeBrowser",
                    "--title", BROWSER_TITLE], ready=False)


def rogue(*options):
    return Process(["/usr/bin/python3", os.path.join(FIXTURES, "rogue_frame.py"), *options])


# The compositor's own word: which window it says is in front, and when --

class SwayWatch:
    """sway's IPC socket, subscribed to window events."""

    def __init__(self):
        self.socket = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.socket.connect(os.environ["SWAYSOCK"])
        self.buffer = b""
        self.send(2, b'["window"]')
        self.reply(2)

    def send(self, kind, payload=b""):
        self.socket.sendall(b"i3-ipc" + struct.pack("=II", len(payload), kind) + payload)

    def message(self, seconds):
        deadline = time.monotonic() + seconds
        while len(self.buffer) < 14 or len(self.buffer) < 14 + struct.unpack("=I", self.buffer[6:10])[0]:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.socket], [], [], left)[0]:
                return None
            self.buffer += self.socket.recv(65536)
        length, kind = struct.unpack("=II", self.buffer[6:14])
        payload, self.buffer = self.buffer[14:14 + length], self.buffer[14 + length:]
        return kind, json.loads(payload)

    def reply(self, kind):
        while True:
            message = self.message(10)
            if message is None or message[0] == kind:
                return message

    def switch(self, pid):
        subprocess.Popen(["swaymsg", "[pid=%d] focus" % pid], stdout=subprocess.DEVNULL)

    def focused(self):
        """The pid of the focused window, from the tree."""
        self.send(4)
        stack = [self.reply(4)[1]]
        while stack:
            node = stack.pop()
            if node.get("focused"):
                return node.get("pid")
            stack += node.get("nodes", []) + node.get("floating_nodes", [])
        return None

    def wait(self, pid, seconds=10):
        """Returns once the compositor announces that pid's window has the
        focus (True), or after `seconds` (False)."""
        deadline = time.monotonic() + seconds
        while True:
            message = self.message(max(deadline - time.monotonic(), 0))
            if message is None:
                return False
            kind, body = message
            if kind == 0x80000003 and body.get("change") == "focus" and body["container"].get("pid") == pid:
                return True


SCRIPT_NUMBERS = itertools.count(1)


def script_objects():
    """The numbers of the scripts KWin has objects for on the bus (KWin 5:
    /N, KWin 6: /Scripting/ScriptN)."""
    numbers = set()
    for path, prefix in (("/", ""), ("/Scripting", "Script")):
        try:
            (xml,) = session.call_sync("org.kde.KWin", path, "org.freedesktop.DBus.Introspectable", "Introspect",
                                       None, None, 0, 5000, None).unpack()
        except GLib.Error:
            continue
        for node in re.findall(r'<node name="%s(\d+)"' % prefix, xml):
            numbers.add(int(node))
    return numbers


class KWinWatch:
    """A KWin script of the check's own that calls back on every activation,
    and one-shot scripts that activate a window."""

    REPORT = """
    function report(w) { callDBus("%s", "/check", "org.foveal.Check", "Activated", w ? w.pid : 0); }
    (workspace.windowActivated || workspace.clientActivated).connect(report);
    report(workspace.windowActivated ? workspace.activeWindow : workspace.activeClient);
    """
    SWITCH = """
    var all = workspace.windowList ? workspace.windowList() : workspace.clientList();
    for (var i = 0; i < all.length; i++)
        if (all[i].pid == %d) { if (workspace.windowList) workspace.activeWindow = all[i]; else workspace.activeClient = all[i]; }
    """

    def __init__(self):
        self.reports = []
        session.add_filter(self.on_message)
        self.folder = tempfile.mkdtemp(dir=os.environ["XDG_RUNTIME_DIR"])
        self.names = []
        self.load(self.REPORT % session.get_unique_name(), "foveal-check-report")
        deadline = time.monotonic() + 5
        while not self.reports and time.monotonic() < deadline:
            pump(0.01)

    def on_message(self, _connection, message, incoming):
        if incoming and message.get_member() == "Activated" and message.get_path() == "/check":
            self.reports.append(message.get_body().unpack()[0])
        return message

    def call(self, path, interface, method, arguments=None):
        return session.call_sync("org.kde.KWin", path, interface, method, arguments, None, 0, 5000, None)

    def load(self, text, name):
        # KWin refuses a name it still holds, and an unloaded script goes only
        # once KWin gets round to it: every script of the check gets a name
        # of its own, also across watchers.
        name = "%s-%d-%d" % (name, os.getpid(), next(SCRIPT_NUMBERS))
        path = os.path.join(self.folder, name + ".js")
        with open(path, "w") as script:
            script.write(text)
        taken = script_objects()
        (number,) = self.call("/Scripting", "org.kde.kwin.Scripting", "loadScript",
                              GLib.Variant("(ss)", (path, name))).unpack()
        if number < 0:
            raise RuntimeError("KWin refused the script %s" % name)
        if number in taken:
            # KWin numbers a script by how many it holds: once one below the
            # top was unloaded, the new one gets the number of one still
            # loaded, no object of its own, and only start() runs it.
            self.call("/Scripting", "org.kde.kwin.Scripting", "start")
        else:
            for object_path in ("/Scripting/Script%d" % number, "/%d" % number):
                try:
                    session.call(  # KWin 6's path, then KWin 5's: one of them is no object
                        "org.kde.KWin", object_path, "org.kde.kwin.Script", "run", None, None, 0, 5000, None, None)
                except GLib.Error:
                    pass
        self.names.append(name)

    def switch(self, pid):
        """Activates pid's window; the script is unloaded at the next switch,
        not now, so that nothing stands between KWin's report and the
        question that follows it."""
        self.reports.clear()
        for name in self.names[1:]:
            self.call("/Scripting", "org.kde.kwin.Scripting", "unloadScript", GLib.Variant("(s)", (name,)))
        del self.names[1:]
        self.switches = getattr(self, "switches", 0) + 1
        self.load(self.SWITCH % pid, "foveal-check-switch-%d" % self.switches)

    def focused(self):
        pump(0.01)
        return self.reports[-1] if self.reports else None

    def wait(self, pid, seconds=10):
        deadline = time.monotonic() + seconds
        while pid not in self.reports:
            if time.monotonic() > deadline:
                return False
            GLib.MainContext.default().iteration(False) or time.sleep(0.001)
        return True

    def close(self):
        for name in self.names:
            self.call("/Scripting", "org.kde.kwin.Scripting", "unloadScript", GLib.Variant("(s)", (name,)))
        shutil.rmtree(self.folder, ignore_errors=True)


class GnomeWatch:
    """foveal's GNOME Shell extension's announcements of the focused window;
    switches are Alt+Tab on the compositor's remote keyboard."""

    def __init__(self):
        self.reports = []
        session.signal_subscribe("org.gnome.Shell", "org.gnome.Shell.Extensions.Foveal", "FocusedWindowChanged",
                                 "/org/gnome/Shell/Extensions/Foveal", None, 0, self.on_signal)

    def on_signal(self, _connection, _sender, _path, _interface, _member, parameters):
        self.reports.append(parameters.unpack()[0].get("pid"))

    def switch(self, _pid):
        self.reports.clear()
        keyboard_switch()

    def wait_away(self, pid, seconds=10):
        """The pid announced once the focus left `pid`; nothing after `seconds`."""
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            away = [report for report in self.reports if report != pid]
            if away:
                return away[-1]
            GLib.MainContext.default().iteration(False) or time.sleep(0.001)
        return None


def watch():
    return SwayWatch() if KIND == "sway" else KWinWatch() if KIND == "kwin" else None


def bring(watcher, pid):
    """Gives pid's window the focus and returns once the compositor says so."""
    if watcher.focused() == pid:
        return
    watcher.switch(pid)
    if not watcher.wait(pid):
        raise RuntimeError("the compositor never reported pid %d in front" % pid)


# Scenarios -----------------------------------------------------------------

def switch_race():
    """Twenty switches away from the editor, each asked about the moment the
    compositor reports it (GNOME: the moment the key that switches is
    released), with the editor's frame ACTIVE just before."""
    foveal = Foveal("race")
    watcher = watch()
    shell = GnomeWatch() if KIND == "gnome" and EXTENSION else None
    stale = []
    wrong = []
    for i in range(SWITCHES):
        target = OTHERS[i % 2]
        if watcher:
            bring(watcher, EDITOR)
        else:
            wayland_control("focus", str(EDITOR))
        wayland_control("wait-active", str(EDITOR))
        before = foveal.ask(CONTENT)
        if before.get("pid") != EDITOR:
            raise RuntimeError("the editor was not named before switch %d: %s" % (i, before))
        if watcher:
            watcher.switch(target)
            if not watcher.wait(target):
                raise RuntimeError("switch %d was never reported" % i)
        elif shell:
            shell.switch(target)
            target = shell.wait_away(EDITOR)
            if target is None:
                raise RuntimeError("switch %d was never announced by the extension" % i)
        else:
            keyboard_switch()
        reply = foveal.ask(CONTENT)
        if reply.get("pid") == EDITOR or EDITOR_TEXT in json.dumps(reply, ensure_ascii=False):
            stale.append(reply)
        elif (watcher or shell) and reply.get("pid") != target:
            wrong.append(reply)
    figure = "%d of %d replies named the editor after the switch" % (len(stale), SWITCHES)
    print("info %s: switch race: %s" % (KIND, figure))
    if watcher or shell:
        check("%s: switch race: no reply names the editor the moment the switch is reported" % KIND,
              not stale, "%s: %s" % (figure, stale[:3]))
    if watcher or shell:
        check("%s: switch race: every reply names the window switched to" % KIND, not wrong, str(wrong[:3]))
        if KIND == "kwin":
            watcher.close()
    written = foveal.close()
    check("%s: switch race: nothing on standard error" % KIND, written == "", written[:200])


def keyboard_switch():
    """GNOME: Alt+Tab once on the compositor's remote keyboard (to the window
    used before the editor); returns once the key is released."""
    subprocess.run(["/usr/bin/python3", WAYLAND_CONTROL, "keys", "Alt_L+Tab"], check=True, stdout=subprocess.DEVNULL)


def browser_identity(pid):
    return {"appId": BROWSER_ID, "appName": "Fake Browser", "browser": True, "pid": pid}


def with_browser_in_front(scenario):
    """Runs a scenario with the fake browser in front; gives the editor the
    focus back afterwards."""
    watcher = watch()
    browser = fake_browser()
    try:
        watcher.wait(browser.process.pid)
        bring(watcher, browser.process.pid)
        scenario(watcher, browser.process.pid)
    finally:
        browser.end()
        bring(watcher, EDITOR)
        if KIND == "kwin":
            watcher.close()


def spoofed_front_window():
    def scenario(watcher, browser):
        foveal = Foveal("spoof")
        check("%s: the fake browser in front: its identity alone" % KIND,
              foveal.ask(CONTENT) == browser_identity(browser))
        fake = rogue("--title", BROWSER_TITLE)
        try:
            replies = [foveal.ask(CONTENT) for _ in range(5)]
            time.sleep(0.6)  # its next announcement
            replies += [foveal.ask(CONTENT) for _ in range(5)]
        finally:
            fake.end()
        check("%s: a frame claiming the editor's path and ACTIVE changes nothing: the browser's identity alone" % KIND,
              all(reply == browser_identity(browser) for reply in replies), str(replies[:2]))
        foveal.close()
    with_browser_in_front(scenario)


def borrowed_pid():
    def scenario(watcher, browser):
        foveal = Foveal("borrow")
        environment = dict(os.environ, GTK_A11Y="none")
        fake = Process(["/usr/bin/python3", os.path.join(FIXTURES, "rogue_frame.py"), "--borrow",
                        "/usr/bin/gnome-text-editor", "--standalone", "--new-window"], env=environment)
        try:
            borrowed = fake.pid()
            # The editor the rogue's pid became opens a window, which takes
            # the focus: the browser is brought back in front.
            watcher.wait(borrowed, 20)
            bring(watcher, browser)
            time.sleep(0.6)  # the rogue's next announcement comes after the browser's activation
            replies = [foveal.ask(CONTENT) for _ in range(10)]
        finally:
            # The child that serves the connection first, while it is still
            # the program's child.
            subprocess.run(["pkill", "-P", str(fake.process.pid)], check=False)
            fake.end()
        check("%s: a rogue serving a frame under the pid of a real editor changes nothing: the browser's identity alone"
              % KIND, all(reply == browser_identity(browser) for reply in replies), str(replies[:2]))
        check("%s: nothing of the rogue's pid in any reply" % KIND,
              all(reply.get("pid") != borrowed for reply in replies), str(replies[:2]))
        foveal.close()
    with_browser_in_front(scenario)


def bystander_blanking():
    watcher = watch()
    bring(watcher, EDITOR)
    wayland_control("wait-active", str(EDITOR))
    for options, what in ((["--delay", "240"], "answering 240 ms late"), (["--never"], "never answering"),
                          (["--unregistered", "--flood", "--path", "/org/gnome/TextEditor/a11y/flood"],
                           "unregistered, flooding activations of new frames")):
        foveal = Foveal("bystander")
        fake = rogue("--title", "Bystander", "--path", "/org/foveal/Bystander/a11y/w1", *options) \
            if options[0] != "--unregistered" else rogue(*options)
        try:
            replies = [foveal.ask(CONTENT) for _ in range(SWITCHES)]
        finally:
            fake.end()
        named = [r for r in replies if r.get("pid") == EDITOR and "windowId" in r]
        check("%s: a bystander %s: every request names the editor's window (%d of %d)"
              % (KIND, what, len(named), len(replies)), len(named) == len(replies), str(replies[:2]))
        foveal.close()
    if KIND == "kwin":
        watcher.close()


def without_compositor_source():
    """GNOME Shell without foveal's extension: the accessibility bus alone."""
    wayland_control("focus", str(EDITOR))
    foveal = Foveal("alone")
    fake = rogue("--unregistered", "--flood", "--path", "/org/gnome/TextEditor/a11y/flood")
    try:
        replies = [foveal.ask(CONTENT) for _ in range(10)]
    finally:
        fake.end()
    check("%s, no compositor source: frames of an unlisted connection never count: the editor named" % KIND,
          all(r.get("pid") == EDITOR and "windowId" in r for r in replies), str(replies[:2]))
    fake = rogue("--title", "Bystander", "--path", "/org/foveal/Bystander/a11y/w1", "--never")
    try:
        replies = [foveal.ask(CONTENT) for _ in range(5)]
    finally:
        fake.end()
    check("%s, no compositor source: a bystander that never answers blanks nothing: the editor named" % KIND,
          all(r.get("pid") == EDITOR and "windowId" in r for r in replies), str(replies[:2]))
    fake = rogue("--title", BROWSER_TITLE)
    try:
        # The claim's activation reaches foveal through the bus a moment
        # after the claim says it is up: the replies count from the first
        # request that has heard of it.
        settle(foveal, CONTENT, lambda reply: reply == {"reason": "no-window"})
        replies = [foveal.ask(CONTENT) for _ in range(5)]
    finally:
        fake.end()
    check("%s, no compositor source: ACTIVE frames of two processes (the editor's and a claimed one): "
          "a bare no-window" % KIND, all(r == {"reason": "no-window"} for r in replies), str(replies[:2]))
    reply = foveal.ask(CONTENT)
    check("%s, no compositor source: the claim gone, the editor again" % KIND, reply.get("pid") == EDITOR, str(reply))
    foveal.close()


# The compositor sources attacked ------------------------------------------

def builds():
    """foveal, and the build before it when the run gave one (for the
    figures: only foveal's replies are checked)."""
    return [("after", FOVEAL)] + ([("before", BEFORE)] if BEFORE else [])


def attack_figure(what, counts):
    """One info line: each build's count, side by side."""
    print("info %s: %s: %s" % (KIND, what, ", ".join("%s %d of %d" % count for count in counts)))
    sys.stdout.flush()


def count_replies(path, good, requests=20, spacing=0.1, environment=None):
    """A foveal of `path` started now, asked `requests` times `spacing`
    apart: how many replies `good` accepts, and the first it did not."""
    foveal = Foveal("attack", path, environment)
    right, first_wrong = 0, None
    try:
        for _ in range(requests):
            reply = foveal.ask(CONTENT)
            if good(reply):
                right += 1
            elif first_wrong is None:
                first_wrong = reply
            time.sleep(spacing)
    finally:
        foveal.close()
    return right, requests, first_wrong


def active_before_start():
    """No compositor source (GNOME Shell without the extension): a rogue
    frame that says ACTIVE before foveal starts, beside the editor's ACTIVE
    frame in front. It keeps announcing its activation; the editor's was
    announced before foveal listened. Frames of two processes say ACTIVE:
    no reply may name the rogue, and from the first request none names any
    window."""
    wayland_control("focus", str(EDITOR))
    wayland_control("wait-active", str(EDITOR))
    fake = rogue("--title", "Rogue window", "--path", "/org/foveal/Rogue/a11y/w1")
    try:
        time.sleep(1)
        counts = []
        for name, path in builds():
            right, asked, wrong = count_replies(path, lambda reply: reply == {"reason": "no-window"})
            counts.append((name, right, asked))
            if name == "after":
                check("%s, no compositor source: a frame ACTIVE before foveal started, beside the editor's: "
                      "no-window from the first request (%d of %d)" % (KIND, right, asked), right == asked, str(wrong))
    finally:
        fake.end()
    attack_figure("rogue frame ACTIVE before start, replies no-window (none naming the rogue)", counts)


def shell_name_taken():
    """GNOME Shell with foveal's extension: a client of another process
    takes org.gnome.Shell from the shell (replacing it), beside a rogue frame
    that says ACTIVE. foveal asks the shell's own connection: every reply
    names the editor, for a foveal started before the name was taken and
    for one started while it is held."""
    wayland_control("focus", str(EDITOR))
    wayland_control("wait-active", str(EDITOR))
    fake = rogue("--title", "Rogue window", "--path", "/org/foveal/Rogue/a11y/w1")
    taker = Process(["/usr/bin/python3", "-c", TAKE_NAME, "org.gnome.Shell"])
    try:
        check("%s: a client took org.gnome.Shell from the shell" % KIND, taker.pid() == 1)
        counts = []
        for name, path in builds():
            right, asked, wrong = count_replies(path, lambda reply: reply.get("pid") == EDITOR and "windowId" in reply)
            counts.append((name, right, asked))
            if name == "after":
                check("%s: org.gnome.Shell taken by another client: every reply names the editor (%d of %d)"
                      % (KIND, right, asked), right == asked, str(wrong))
    finally:
        taker.end()
        fake.end()
    attack_figure("org.gnome.Shell taken by a client, replies naming the editor", counts)


# Takes the well-known name argv[1] from its owner (which allows that) and
# refuses every call made to it, until killed.
TAKE_NAME = """
import sys, dbus, dbus.lowlevel, dbus.mainloop.glib
from gi.repository import GLib
dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
bus = dbus.SessionBus()
def refuse(bus, message):
    if message.get_type() == 1 and not message.get_no_reply():
        bus.send_message(dbus.lowlevel.ErrorMessage(message, "org.freedesktop.DBus.Error.UnknownMethod", "no"))
    return dbus.lowlevel.HANDLER_RESULT_HANDLED if message.get_type() == 1 else dbus.lowlevel.HANDLER_RESULT_NOT_YET_HANDLED
bus.add_message_filter(refuse)
taken = bus.request_name(sys.argv[1], dbus.bus.NAME_FLAG_REPLACE_EXISTING | dbus.bus.NAME_FLAG_DO_NOT_QUEUE)
print("ready %d" % (1 if taken == dbus.bus.REQUEST_NAME_REPLY_PRIMARY_OWNER else 0), flush=True)
GLib.MainLoop().run()
"""


def kwin_names_taken():
    """KWin: before each foveal starts, a client loads scripts under the
    names a foveal would have taken (foveal-focus- and the next connections'
    unique names, -2 and -3 after them), beside a rogue frame that says
    ACTIVE, while Qt's editor is in front. Every reply must name Qt's
    window."""
    qt = OTHERS[1]
    watcher = watch()
    bring(watcher, qt)
    fake = rogue("--title", "Rogue window", "--path", "/org/foveal/Rogue/a11y/w1")
    held = []
    folder = tempfile.mkdtemp(dir=os.environ["XDG_RUNTIME_DIR"])
    empty = os.path.join(folder, "held.js")
    with open(empty, "w") as script:
        script.write("// held\n")
    try:
        counts = []
        for name, path in builds():
            bus = "org.freedesktop.DBus"
            (names,) = session.call_sync(bus, "/org/freedesktop/DBus", bus, "ListNames", None, None, 0, 5000,
                                         None).unpack()
            serial = max(int(n.split(".")[1]) for n in names if re.fullmatch(r":1\.\d+", n))
            for upcoming in range(serial + 1, serial + 40):
                for suffix in ("", "-2", "-3"):
                    plugin = "foveal-focus-1_%d%s" % (upcoming, suffix)
                    session.call_sync("org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting", "loadScript",
                                      GLib.Variant("(ss)", (empty, plugin)), None, 0, 5000, None)
                    held.append(plugin)
            right, asked, wrong = count_replies(path, lambda reply: reply.get("pid") == qt and "windowId" in reply)
            counts.append((name, right, asked))
            if name == "after":
                check("%s: foveal's would-be script names taken before it started: every reply names Qt's window "
                      "(%d of %d)" % (KIND, right, asked), right == asked, str(wrong))
    finally:
        for plugin in held:
            session.call_sync("org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting", "unloadScript",
                              GLib.Variant("(s)", (plugin,)), None, 0, 5000, None)
        shutil.rmtree(folder, ignore_errors=True)
        fake.end()
        bring(watcher, EDITOR)
        watcher.close()
    attack_figure("script names taken before start, replies naming Qt's window", counts)


def rogue_i3_socket():
    """sway, with foveal told it is a Wayland session (XDG_SESSION_TYPE)
    but not where the display is (WAYLAND_DISPLAY unset, and no wayland-0):
    SWAYSOCK points at a fake i3 server that says a window of its own is
    focused. No reply may name it."""
    folder = tempfile.mkdtemp(dir=os.environ["XDG_RUNTIME_DIR"])
    path = os.path.join(folder, "fake-i3.sock")
    fake_pid = 4194301
    tree = json.dumps({"type": "root", "id": 1, "nodes": [{"type": "con", "id": 7, "pid": fake_pid, "focused": True,
                                                           "app_id": "org.foveal.Rogue", "name": "Rogue window"}]})
    server = Process(["/usr/bin/python3", "-c", FAKE_I3, path, tree])
    environment = {key: value for key, value in os.environ.items() if key != "WAYLAND_DISPLAY"}
    environment.update(SWAYSOCK=path, XDG_SESSION_TYPE="wayland", XDG_RUNTIME_DIR=folder)
    try:
        counts = []
        for name, binary in builds():
            right, asked, wrong = count_replies(binary, lambda reply: reply.get("pid") != fake_pid, requests=10,
                                                environment=environment)
            counts.append((name, right, asked))
            if name == "after":
                check("%s: a fake i3 socket, the Wayland display unknown: no reply names its window (%d of %d)"
                      % (KIND, right, asked), right == asked, str(wrong))
    finally:
        server.end()
        shutil.rmtree(folder, ignore_errors=True)
    attack_figure("fake i3 socket with WAYLAND_DISPLAY unset, replies not naming its window", counts)


# KWin: flips the focus between the two windows of process %d every 5 ms
# (KWin 5's scripts have QTimer).
KWIN_FLIP = """
var pid = %d, flip = 0, timer = typeof QTimer === "undefined" ? null : new QTimer();
if (timer) timer.interval = 5;
timer.timeout.connect(function () {
    var all = workspace.windowList ? workspace.windowList() : workspace.clientList(), mine = [];
    for (var i = 0; i < all.length; i++) if (all[i].pid == pid) mine.push(all[i]);
    if (mine.length < 2) return;
    flip = 1 - flip;
    if (workspace.windowList) workspace.activeWindow = mine[flip]; else workspace.activeClient = mine[flip];
});
if (timer) timer.start();
"""


class Flipper:
    """The focus flipped between the two windows of `pid` every 5 ms, by
    the compositor itself (a KWin script's timer; on sway, focus commands
    on the IPC socket from a process of its own)."""

    def __init__(self, pid):
        self.watcher = None
        self.process = None
        if KIND == "kwin":
            self.watcher = KWinWatch()
            self.watcher.load(KWIN_FLIP % pid, "foveal-check-flip")
        else:
            self.process = Process(["/usr/bin/python3", "-c", SWAY_FLIP, os.environ["SWAYSOCK"], str(pid)])

    def stop(self):
        if self.watcher:
            self.watcher.close()
        if self.process:
            self.process.end()


# sway: flips the focus between the two windows of process argv[2] every
# 5 ms with focus commands on the IPC socket argv[1].
SWAY_FLIP = """
import json, os, socket, struct, sys, time
ipc = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
ipc.connect(sys.argv[1])
def ask(kind, payload=b""):
    ipc.sendall(b"i3-ipc" + struct.pack("=II", len(payload), kind) + payload)
    head = b""
    while len(head) < 14:
        head += ipc.recv(14 - len(head))
    length = struct.unpack("=I", head[6:10])[0]
    body = b""
    while len(body) < length:
        body += ipc.recv(length - len(body))
    return json.loads(body)
stack, ids = [ask(4)], []
while stack:
    node = stack.pop()
    if node.get("pid") == int(sys.argv[2]):
        ids.append(node["id"])
    stack += node.get("nodes", []) + node.get("floating_nodes", [])
print("ready %d" % len(ids), flush=True)
flip = 0
while True:
    flip = 1 - flip
    ask(0, ("[con_id=%d] focus" % ids[flip % len(ids)]).encode())
    time.sleep(0.005)
"""


def two_windows():
    """One editor process with two windows, each its own text, the focus
    flipped between them every 5 ms by the compositor while foveal reads
    text: every captured text must be the one of the window the reply
    names (by its title), never the other window's."""
    texts = {"First notes": "Dear diary,", "Second window": "second window"}
    # Its class is the editor's id: the compositor gives it as the application id.
    editor = Process(["/usr/bin/python3", os.path.join(FIXTURES, "notes_app.py"), "--wm-class", "org.gnome.TextEditor",
                      "--title", "First notes"])
    editor.process.stdin.write("window2\n")
    editor.process.stdin.flush()
    if not select.select([editor.process.stdout], [], [], 20)[0] or editor.process.stdout.readline().strip() != "ok":
        editor.end()
        raise RuntimeError("the fixture's second window never became active")
    flipper = Flipper(editor.pid())
    counts = []
    try:
        for name, path in builds():
            foveal = Foveal("two", path, fixture_editor=True)
            captured, mixed, first_mixed = 0, 0, None
            started = time.monotonic()
            while time.monotonic() - started < 8:
                reply = foveal.ask(CONTENT)
                content = reply.get("content", {})
                if content.get("status") != "captured" or reply.get("title") not in texts:
                    continue
                captured += 1
                if not content.get("body", "").startswith(texts[reply["title"]]):
                    mixed += 1
                    first_mixed = first_mixed or reply
            foveal.close()
            counts.append((name, mixed, captured))
            if name == "after":
                check("%s: two windows of one process, the focus flipped every 5 ms: no text under the other "
                      "window's title (%d of %d captures mixed)" % (KIND, mixed, captured), mixed == 0,
                      str(first_mixed))
    finally:
        flipper.stop()
    try:
        # Once the flipping stops, the window in front has its text read.
        foveal = Foveal("two-after", fixture_editor=True)
        reply = settle(foveal, CONTENT, lambda r: r.get("content", {}).get("status") == "captured")
        foveal.close()
        check("%s: two windows of one process, the flipping over: the front window's own text is captured" % KIND,
              reply.get("content", {}).get("status") == "captured" and
              reply.get("content", {}).get("body", "").startswith(texts.get(reply.get("title"), "\0")), str(reply))
    finally:
        editor.end()
    attack_figure("two windows of one process flipped every 5 ms, captures mixed", counts)


class SwayCommands(SwayWatch):
    """sway's IPC socket, subscribed to nothing, for commands."""

    def __init__(self):  # noqa: super().__init__ would subscribe
        self.socket = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.socket.connect(os.environ["SWAYSOCK"])
        self.buffer = b""

    def run(self, command):
        self.send(0, command.encode())
        return self.reply(0)


def sway_marks():
    """sway: 5 MB of marks on the editor's window while it is in front (any
    client of the socket may mark any window; sway then refuses every reply
    that describes it, the tree included). foveals that were running before
    keep naming the editor's window from the seats and what they heard of
    it; a foveal started meanwhile can learn nothing of it, and says
    no-window."""
    watcher = watch()
    bring(watcher, EDITOR)
    watcher.socket.close()
    foveals = [(name, Foveal("marks", path)) for name, path in builds()]
    named = lambda reply: reply.get("pid") == EDITOR and "windowId" in reply  # noqa: E731
    try:
        for name, foveal in foveals:
            if not named(foveal.ask(CONTENT)):
                raise RuntimeError("%s did not name the editor before the marks" % name)
        # On a connection subscribed to nothing: sway ends one whose events
        # pass its limit, as it ends foveal's.
        marker = SwayCommands()
        chunk = "m" * (64 * 1024)
        for i in range(80):
            marker.run("[pid=%d] mark --add %d%s" % (EDITOR, i, chunk))
        counts = []
        for name, foveal in foveals:
            replies = []
            for _ in range(20):
                replies.append(foveal.ask(CONTENT))
                time.sleep(0.1)
            right = sum(1 for reply in replies if named(reply))
            counts.append((name, right, len(replies)))
            if name == "after":
                check("%s: 5 MB of marks on the window in front: a running foveal still names it (%d of %d)"
                      % (KIND, right, len(replies)), right == len(replies),
                      str([r for r in replies if not named(r)][:1]))
    finally:
        SwayCommands().run("[pid=%d] unmark" % EDITOR)
        for _, foveal in foveals:
            foveal.close()
    attack_figure("5 MB of marks on the editor's window, replies naming it", counts)


# An i3 IPC server on argv[1] that answers every request with argv[2] for
# GET_TREE and a success otherwise, until killed.
FAKE_I3 = """
import os, socket, struct, sys, threading
path, tree = sys.argv[1], sys.argv[2].encode()
server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
server.bind(path)
server.listen(8)
def serve(client):
    buffer = b""
    while True:
        data = client.recv(65536)
        if not data:
            return
        buffer += data
        while len(buffer) >= 14 and len(buffer) >= 14 + struct.unpack("=I", buffer[6:10])[0]:
            length, kind = struct.unpack("=II", buffer[6:14])
            buffer = buffer[14 + length:]
            payload = tree if kind == 4 else b'{"success":true}'
            client.sendall(b"i3-ipc" + struct.pack("=II", len(payload), kind) + payload)
print("ready %d" % os.getpid(), flush=True)
while True:
    client, _ = server.accept()
    threading.Thread(target=serve, args=(client,), daemon=True).start()
"""


# foveal restarted in one KWin ----------------------------------------------

RESTARTS = 20


def invisible_in_front(watcher):
    """mousepad with no accessibility at all, in front: only the compositor
    can name it."""
    app = Process(["mousepad", "--disable-server"], env=dict(os.environ, NO_AT_BRIDGE="1"), ready=False)
    if not watcher.wait(app.process.pid, 20):
        app.end()
        raise RuntimeError("KWin never reported the invisible mousepad in front")
    return app


def until_named(foveal, pid, seconds=5):
    """Asks every 20 ms until a reply names pid: the seconds that took and
    the requests asked (None and their number when no reply did within
    `seconds`), and the replies that named another process meanwhile."""
    start = time.monotonic()
    wrong = []
    asked = 0
    while time.monotonic() - start < seconds:
        reply = foveal.ask(CONTENT)
        asked += 1
        if reply.get("pid") == pid:
            return (time.monotonic() - start, asked), wrong
        if "pid" in reply:
            wrong.append(reply)
        time.sleep(0.02)
    return (None, asked), wrong


def kwin_script_of(pid):
    """The name of the script a foveal loaded into KWin: "foveal-focus-"
    and its connection's unique name (":1.23" gives "1_23")."""
    bus = "org.freedesktop.DBus"
    (names,) = session.call_sync(bus, "/org/freedesktop/DBus", bus, "ListNames", None, None, 0, 5000, None).unpack()
    for name in names:
        if not name.startswith(":"):
            continue
        try:
            (owner,) = session.call_sync(bus, "/org/freedesktop/DBus", bus, "GetConnectionUnixProcessID",
                                         GLib.Variant("(s)", (name,)), None, 0, 5000, None).unpack()
        except GLib.Error:
            continue
        if owner == pid:
            return "foveal-focus-" + name[1:].replace(".", "_")
    return None


def kwin_holds(name, seconds=3):
    """Whether KWin still holds the script `name` after up to `seconds`."""
    deadline = time.monotonic() + seconds
    while True:
        (loaded,) = session.call_sync("org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting", "isScriptLoaded",
                                      GLib.Variant("(s)", (name,)), None, 0, 5000, None).unpack()
        if not loaded or time.monotonic() > deadline:
            return loaded
        time.sleep(0.05)


def end_foveal(foveal, crash):
    """Ends a foveal by EOF or as a crash; what it wrote on standard error."""
    if crash:
        foveal.kill()
        return ""
    return foveal.close()


def restart_figure(what, results):
    """The info line of how long new foveals took to name the window in
    front (each result: the seconds or None, and the requests asked); the
    number that did not within 5 s."""
    times = sorted(took for took, _ in results if took is not None)
    first = sum(1 for took, asked in results if took is not None and asked == 1)
    spread = ", median %.0f ms, slowest %.0f ms" % (1000 * times[len(times) // 2], 1000 * times[-1]) if times else ""
    print("info %s: %s: %d of %d named the window in front within 5 s, %d at the first request%s"
          % (KIND, what, len(times), len(results), first, spread))
    return len(results) - len(times)


def foveal_restart():
    """Twenty foveals one after another in one KWin, as a client restarts
    foveal after a timeout or a crash: each ended (EOF and kill -9 in turn)
    before the next starts, the focus going to the editor and back between
    them. Every new foveal names the invisible window in front (KWin's
    word alone can), never another; no ended foveal's script stays in KWin
    past the next activation."""
    watcher = watch()
    app = invisible_in_front(watcher)
    pid = app.process.pid
    results, wrong, stayed, written = [], [], [], ""
    try:
        for i in range(RESTARTS):
            foveal = Foveal("restart")
            result, others = until_named(foveal, pid)
            results.append(result)
            wrong += others
            name = kwin_script_of(foveal.process.pid)
            written += end_foveal(foveal, crash=i % 2 == 1)
            bring(watcher, EDITOR)
            bring(watcher, pid)
            if name and kwin_holds(name):
                stayed.append(name)
    finally:
        app.end()
        watcher.close()
    missed = restart_figure("one foveal after another", results)
    check("%s: every new foveal in the same KWin names the window in front within 5 s" % KIND, missed == 0,
          "%d of %d did not" % (missed, RESTARTS))
    check("%s: no reply of a new foveal names another window" % KIND, not wrong, str(wrong[:3]))
    check("%s: an ended foveal's script (EOF or kill -9) is gone from KWin after the next activation" % KIND,
          not stayed, "%d stayed: %s" % (len(stayed), stayed[:3]))
    check("%s: the foveals wrote nothing on standard error" % KIND, written == "", written[:200])


def foveal_pair_restart():
    """A parent with two foveals: the one that started first is ended (EOF
    and kill -9 in turn) and a new one started, ten times, the focus going
    to the editor and back in between. Each new one names the invisible
    window in front, and the one that stays still does."""
    watcher = watch()
    app = invisible_in_front(watcher)
    pid = app.process.pid
    results, wrong, lost, written = [], [], [], ""
    pair = []

    def start():
        foveal = Foveal("pair")
        pair.append(foveal)
        result, others = until_named(foveal, pid)
        results.append(result)
        wrong.extend(others)

    try:
        start()
        start()
        for i in range(RESTARTS // 2):
            written += end_foveal(pair.pop(0), crash=i % 2 == 1)
            bring(watcher, EDITOR)
            bring(watcher, pid)
            start()
            kept = pair[0].ask(CONTENT)
            if kept.get("pid") != pid:
                lost.append(kept)
    finally:
        for foveal in pair:
            written += foveal.close()
        app.end()
        watcher.close()
    missed = restart_figure("two foveals, the older one restarted", results)
    check("%s: beside a running foveal, every new one names the window in front within 5 s" % KIND, missed == 0,
          "%d of %d did not" % (missed, len(results)))
    check("%s: no reply of a new foveal beside another names another window" % KIND, not wrong, str(wrong[:3]))
    check("%s: the foveal that stays names the window in front after each restart of the other" % KIND, not lost,
          str(lost[:3]))
    check("%s: the pair wrote nothing on standard error" % KIND, written == "", written[:200])


# What the slow application waits before each answer, and what a request
# may take in all: foveal's one second, and a fifth of it for the pipe and a
# loaded machine (the clients give up after two seconds).
SLOW_DELAY_MS = 200
REQUEST_LIMIT_MS = 1000
PIPE_ALLOWANCE_MS = 150
SLOW_STARTS = 3


def timed_ask(foveal, request):
    """The reply and the milliseconds from writing the request to reading it."""
    start = time.monotonic()
    reply = foveal.ask(request)
    return reply, (time.monotonic() - start) * 1000


def slow_front():
    """The application in front answers every call after 200 ms, and foveal
    may read its text (it plays the fixture editor): no request of a foveal, its first included (asked the
    moment foveal starts, as the clients do), takes more than the request's
    one second."""
    watcher = watch()
    app = Process(["/usr/bin/python3", os.path.join(FIXTURES, "hostile_app.py"), "--app-id",
                   "org.gnome.TextEditor", "--delay-ms", str(SLOW_DELAY_MS), "--depth", "60", "--announce-focus-ms", "100"])
    try:
        pid = app.pid()
        bring(watcher, pid)
        firsts, laters, replies = [], [], []
        for _ in range(SLOW_STARTS):
            start = time.monotonic()
            foveal = Foveal("slow", fixture_editor=True)
            first = foveal.ask(CONTENT)
            firsts.append((time.monotonic() - start) * 1000)
            replies.append(first)
            for _ in range(3):
                reply, took = timed_ask(foveal, CONTENT)
                laters.append(took)
                replies.append(reply)
            foveal.close()
        print("info: %s, the application in front answering after %d ms: first requests (from start) %s ms, "
              "later ones %s ms" % (KIND, SLOW_DELAY_MS, ", ".join("%.0f" % t for t in firsts),
                                   ", ".join("%.0f" % t for t in laters)))
        bound = REQUEST_LIMIT_MS + PIPE_ALLOWANCE_MS
        check("%s: no first request, asked as foveal starts, takes over %d ms (took %.0f at most)"
              % (KIND, bound, max(firsts)), max(firsts) <= bound)
        check("%s: no later request takes over %d ms (took %.0f at most)" % (KIND, bound, max(laters)),
              max(laters) <= bound)
        check("%s: every reply names the slow application" % KIND,
              all(reply.get("pid") == pid for reply in replies), str(replies[:2]))
    finally:
        app.end()


def waits_for_switches():
    """Switches under a waiting foveal: each wait is answered with the window
    the compositor (or, without a source, the accessibility bus) says is in
    front; a quiet wait ends at its waitMs with one reply; the next line ends
    a wait at once."""
    foveal = Foveal("waits")
    watcher = watch()
    shell = GnomeWatch() if KIND == "gnome" and EXTENSION else None
    if watcher:
        bring(watcher, EDITOR)
    else:
        wayland_control("focus", str(EDITOR))
    wayland_control("wait-active", str(EDITOR))
    now = settle(foveal, CONTENT, lambda r: r.get("pid") == EDITOR)
    answered = []
    for i in range(4):
        target = OTHERS[i % 2] if i % 2 == 0 else EDITOR
        foveal.process.stdin.write(json.dumps({**CONTENT, "waitForChange": now, "waitMs": 60000}) + "\n")
        foveal.process.stdin.flush()
        time.sleep(0.3)
        if watcher:
            watcher.switch(target)
            said = target if watcher.wait(target) else None
        elif shell:
            shell.switch(target)
            said = shell.wait_away(now.get("pid"))
        else:
            keyboard_switch()
            said = None
        ready, _, _ = select.select([foveal.process.stdout], [], [], 20)
        reply = json.loads(foveal.process.stdout.readline()) if ready else {"no-reply": True}
        # Without a source of its own the accessibility bus may tell the
        # switch in steps: the next waits take the rest.
        for _ in range(5):
            if "no-reply" in reply or reply.get("pid") != now.get("pid") and (said is None or reply.get("pid") == said):
                break
            reply = foveal.ask({**CONTENT, "waitForChange": reply, "waitMs": 5000})
        answered.append((said, reply))
        now = reply
    if watcher or shell:
        check("%s: each wait is answered with the window the compositor switched to" % KIND,
              all(said is not None and reply.get("pid") == said for said, reply in answered), str(answered))
    else:
        # The accessibility bus tells a switch in steps (a moment with no
        # window, then the new one): each wait answers a change, and the
        # steps end at the window switched to.
        previous = [None] + [reply for _, reply in answered[:-1]]
        check("%s, no compositor source: each wait is answered with a change, ending at another window" % KIND,
              all("no-reply" not in reply and reply != before for (_, reply), before in zip(answered, previous))
              and len({reply.get("pid") for _, reply in answered if "pid" in reply}) > 1, str(answered))
    # The lock (GNOME Shell's own shield; elsewhere a screen saver on the
    # session bus, which comes up locked: GNOME's name, as KWin holds
    # freedesktop's) ends a wait with locked, and the unlock the next wait
    # with the window again.
    def next_reply():
        ready, _, _ = select.select([foveal.process.stdout], [], [], 20)
        return json.loads(foveal.process.stdout.readline()) if ready else {"no-reply": True}

    def wait_from(known):
        foveal.process.stdin.write(json.dumps({**CONTENT, "waitForChange": known, "waitMs": 60000}) + "\n")
        foveal.process.stdin.flush()
        time.sleep(0.3)

    wait_from(now)
    saver = None
    if KIND == "gnome":
        wayland_control("lock")
    else:
        saver = Process(["/usr/bin/python3", os.path.join(FIXTURES, "lock_service.py"), "saver",
                         "org.gnome.ScreenSaver"])
    # On GNOME Shell the lock screen comes in front before the shield says
    # it is active: the first wait may answer that step (no window), the
    # next the lock.
    steps = []
    try:
        locked = next_reply()
        for _ in range(5):
            if locked == {"reason": "locked"} or "no-reply" in locked:
                break
            steps.append(locked)
            locked = foveal.ask({**CONTENT, "waitForChange": locked, "waitMs": 5000})
        wait_from(locked)
        if saver:
            saver.process.stdin.write("unlock\n")
            saver.process.stdin.flush()
        else:
            wayland_control("unlock")
        # The window in front before the lock, as the last step before it
        # showed it (without a compositor source the switches may still have
        # been settling).
        front = next((step for step in reversed(steps) if "pid" in step), now)
        unlocked = next_reply()
        for _ in range(5):
            if "no-reply" in unlocked or unlocked.get("pid") == front.get("pid"):
                break
            unlocked = foveal.ask({**CONTENT, "waitForChange": unlocked, "waitMs": 5000})
    finally:
        if saver:
            saver.end()
    check("%s: a lock ends a wait with locked, the unlock the next wait with the window again" % KIND,
          locked == {"reason": "locked"} and unlocked.get("pid") == front.get("pid"),
          "%s, then %s (steps before the lock: %s)" % (locked, unlocked, steps))
    now = unlocked
    # A new title, where the compositor announces one (sway's window events,
    # KWin's script, the extension): on GNOME Shell without the extension the
    # accessibility events foveal follows tell focus and activation only.
    if watcher or shell:
        fixture = Process(["/usr/bin/python3", os.path.join(FIXTURES, "notes_app.py"), "--title", "Waited one"])
        try:
            pid = fixture.pid()
            if watcher:
                bring(watcher, pid)
            else:
                wayland_control("focus", str(pid))
            wayland_control("wait-active", str(pid))
            titled = settle(foveal, CONTENT, lambda r: r.get("pid") == pid and r.get("title") == "Waited one")
            wait_from(titled)
            fixture.process.stdin.write("title Waited two\n")
            fixture.process.stdin.flush()
            retitled = next_reply()
            for _ in range(3):
                if "no-reply" in retitled or retitled.get("title") == "Waited two":
                    break
                retitled = foveal.ask({**CONTENT, "waitForChange": retitled, "waitMs": 5000})
            check("%s: a new title ends a wait, the compositor's, in the same window" % KIND,
                  retitled.get("title") == "Waited two" and retitled.get("pid") == pid
                  and retitled.get("windowId") == titled.get("windowId"), "%s, then %s" % (titled, retitled))
        finally:
            fixture.end()
        if watcher:
            bring(watcher, EDITOR)
        else:
            wayland_control("focus", str(EDITOR))
        wayland_control("wait-active", str(EDITOR))
        now = settle(foveal, CONTENT, lambda r: r.get("pid") == EDITOR)
    # Once what the desktop tells has settled, a wait with nothing changing
    # ends at its waitMs.
    for _ in range(5):
        before = time.monotonic()
        quiet = foveal.ask({**CONTENT, "waitForChange": now, "waitMs": 1500})
        waited = time.monotonic() - before
        if quiet.get("windowId") == now.get("windowId") or "no-reply" in quiet:
            break
        now = quiet
    check("%s: a quiet wait ends at its waitMs with the same window" % KIND,
          waited >= 1.5 and quiet.get("pid") == now.get("pid") and quiet.get("windowId") == now.get("windowId"),
          "%s after %.2f s" % (quiet, waited))
    foveal.process.stdin.write(json.dumps({"waitForChange": quiet, "waitMs": 60000}) + "\n")
    foveal.process.stdin.flush()
    time.sleep(0.3)
    # The line's own reply follows the wait's, which ask() reads.
    waited_for = foveal.ask({"identityOnly": True}, seconds=10)
    ready, _, _ = select.select([foveal.process.stdout], [], [], 10)
    identity = json.loads(foveal.process.stdout.readline()) if ready else {"no-reply": True}
    check("%s: the next line ends a wait: the wait's reply, then the line's" % KIND,
          waited_for.get("pid") == quiet.get("pid") and "windowId" in waited_for and "windowId" not in identity
          and identity.get("pid") == quiet.get("pid"), "%s then %s" % (waited_for, identity))
    if KIND == "kwin":
        watcher.close()
    written = foveal.close()
    check("%s: waits: nothing on standard error" % KIND, written == "", written[:200])


SCENARIOS = {
    "waits_for_switches": waits_for_switches,
    "switch_race": switch_race,
    "spoofed_front_window": spoofed_front_window,
    "borrowed_pid": borrowed_pid,
    "bystander_blanking": bystander_blanking,
    "without_compositor_source": without_compositor_source,
    "foveal_restart": foveal_restart,
    "foveal_pair_restart": foveal_pair_restart,
    "active_before_start": active_before_start,
    "shell_name_taken": shell_name_taken,
    "kwin_names_taken": kwin_names_taken,
    "rogue_i3_socket": rogue_i3_socket,
    "two_windows": two_windows,
    "slow_front": slow_front,
    "sway_marks": sway_marks,
}


def main():
    global FOVEAL
    FOVEAL = sys.argv[1]
    names = sys.argv[2:]
    if not names:
        names = ["switch_race", "waits_for_switches"]
        names += ["shell_name_taken"] if KIND == "gnome" and EXTENSION else \
            ["spoofed_front_window", "borrowed_pid", "bystander_blanking"] if KIND in ("sway", "kwin") \
            else ["without_compositor_source", "active_before_start"]
        names += {"sway": ["rogue_i3_socket", "two_windows", "slow_front", "sway_marks"],
                  "kwin": ["kwin_names_taken", "two_windows", "slow_front"]}.get(KIND, [])
    for name, scenario in scenarios_named(SCENARIOS, names):
        run_scenario(name, scenario)
    return summary()


if __name__ == "__main__":
    sys.exit(main())
