#!/usr/bin/python3
"""Checks foveal, or with --desktop the test desktop itself, on a Wayland
desktop that scripts/lib/wayland-desktop.sh started with its standard
clients (tests/linux_wayland_test.sh does both).

Runs inside the desktop, as its user. Arguments: [--desktop] [FOVEAL].
The environment names the desktop (WAYLAND_DESKTOP_KIND, WAYLAND_DESKTOP_WORK)
and the clients' process ids (FOVEAL_TEST_EDITOR_PID, _MOUSEPAD_PID, _QT_PID,
_NOTES_PID); FOVEAL_TEST_EDITOR_TEXT is the text of the file the editor has
open. Each scenario sets up what it needs (which window is in front, which
field has the focus, a foveal of its own), so one failing scenario leaves
the next one a desktop in the state it expects. Prints one line per check
and a closing "N passed, N failed" line; exits non-zero when any failed.
"""

import json
import os
import select
import shutil
import signal
import subprocess
import sys
import time

import gi

import foveal_checks
from foveal_checks import (WAYLAND_CONTROL, Child, check, check_nothing_written, ready_pid, run_scenario, settle,
                           wayland_control, wayland_frame_title)

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURE_EDITOR_ENTRY = os.path.join(HERE, "fixtures", "org.gnome.TextEditor.desktop")
KIND = os.environ["WAYLAND_DESKTOP_KIND"]
WORK = os.environ["WAYLAND_DESKTOP_WORK"]
EDITOR_TEXT = os.environ["FOVEAL_TEST_EDITOR_TEXT"]
PIDS = {name: int(os.environ["FOVEAL_TEST_%s_PID" % name.upper()]) for name in ("editor", "mousepad", "qt", "notes")}
CONTENT = {"contentApps": ["org.gnome.texteditor"]}
EDITOR_IDENTITY = {"appId": "org.gnome.TextEditor", "appName": "Text Editor", "browser": False, "pid": PIDS["editor"]}
# What foveal should say of each client: GNOME Text Editor and mousepad by
# their installed desktop entries, foveal's GTK fixture by the bus name it
# owns (GNOME Text Editor's id, so that its password entry is behind the
# content gate), the Qt fixture, which no entry describes, by its pid.
IDENTITY = {
    "editor": EDITOR_IDENTITY,
    "mousepad": {"appId": "org.xfce.mousepad", "appName": "Mousepad", "browser": False, "pid": PIDS["mousepad"]},
    "notes": {"appId": "org.gnome.TextEditor", "appName": "Text Editor", "browser": False, "pid": PIDS["notes"]},
    "qt": {"browser": False, "pid": PIDS["qt"]},
}
# The fixture as the editor whose text may be read, named by its own entry
# (tests/linux/fixtures/org.gnome.TextEditor.desktop), and its text.
NOTES_AS_EDITOR = {"appId": "org.gnome.TextEditor", "appName": "Foveal Test Notes", "pid": PIDS["notes"]}
NOTES_TEXT = "Dear diary,\nwörld 👋 of foveal\n𠀀 third line"
TITLES = {"mousepad": "Untitled 1 - Mousepad", "qt": "Qt notes", "notes": "Foveal notes"}
EMPTY_UNSUPPORTED = {"body": "", "selection": "", "status": "unsupported", "truncated": False}

foveals = []


def type_keys(*chords):
    """Chords such as "ctrl+a" typed into the focused window."""
    if KIND == "gnome":
        names = {"ctrl": "Control_L", "shift": "Shift_L"}
        wayland_control("keys", *("+".join(names.get(k, k) for k in chord.split("+")) for chord in chords))
    elif KIND == "sway":
        for chord in chords:
            keys = chord.split("+")
            argv = ["wtype"]
            for modifier in keys[:-1]:
                argv += ["-M", modifier]
            argv += ["-k", keys[-1]] if len(keys[-1]) > 1 else [keys[-1]]
            for modifier in reversed(keys[:-1]):
                argv += ["-m", modifier]
            subprocess.run(argv, check=True)
    else:
        raise RuntimeError("no keyboard for tests on " + KIND)
    time.sleep(0.2)


class Fixture:
    """A fixture the desktop spawned, driven through its named pipes."""

    def __init__(self, name):
        self.commands = os.open(os.path.join(WORK, name + ".in"), os.O_RDWR)
        self.answers = os.fdopen(os.open(os.path.join(WORK, name + ".out"), os.O_RDWR), "r", encoding="utf-8")
        self.started = False

    def send(self, line):
        if not self.started:
            # The first line it ever wrote says it came up ("ready PID").
            self.started = True
            first = self.readline(10)
            if ready_pid(first) is None:
                raise RuntimeError("fixture said %r" % first)
        os.write(self.commands, (line + "\n").encode())
        return self.readline(10)

    def readline(self, seconds):
        ready, _, _ = select.select([self.answers], [], [], seconds)
        if not ready:
            raise RuntimeError("no answer from a fixture within %d s" % seconds)
        return self.answers.readline().rstrip("\n")


class Foveal(Child):
    """A foveal of the scenario's own, its standard error kept in a file.

    With fixture_editor, foveal's GTK fixture plays the editor whose text may
    be read: this foveal alone gets an applications folder of its own whose
    org.gnome.TextEditor entry names the fixture's program (it shadows GNOME
    Text Editor's entry, which every other foveal must still see)."""

    def __init__(self, name, fixture_editor=False):
        home = os.environ["HOME"]
        self.stderr_path = os.path.join(home, "foveal-%s.stderr" % name)
        environment = dict(os.environ)
        if fixture_editor:
            data = os.path.join(home, "foveal-%s-data" % name)
            os.makedirs(os.path.join(data, "applications"), exist_ok=True)
            shutil.copy(FIXTURE_EDITOR_ENTRY, os.path.join(data, "applications"))
            environment["XDG_DATA_HOME"] = data
        with open(self.stderr_path, "w") as errors:
            super().__init__([FOVEAL], stderr=errors, env=environment)
        foveals.append(self)

    def ask(self, request, seconds=20):
        """The reply, or {"no-reply": True} when none came within `seconds`
        (a hang guard, not a speed check)."""
        return self.ask_within(request, seconds)


def without(reply, *keys):
    return {k: v for k, v in reply.items() if k not in keys}


def front(name):
    wayland_control("focus", str(PIDS[name]))


# Scenarios ---------------------------------------------------------------

def editor_identity_and_window():
    front("editor")
    foveal = Foveal("identity")
    title = wayland_frame_title(PIDS["editor"])
    reply = foveal.ask({})
    check("editor: whole reply: identity, title, window id",
          without(reply, "windowId") == dict(EDITOR_IDENTITY, title=title)
          and str(reply.get("windowId", "")).isdigit(), str(reply))
    check("editor: identity only", foveal.ask({"identityOnly": True}) == EDITOR_IDENTITY)
    window_id = reply.get("windowId")
    again = [foveal.ask({}).get("windowId") for _ in range(3)]
    check("editor: window id stable across requests", window_id is not None and again == [window_id] * 3, str(again))
    front("mousepad")
    front("editor")
    reply = foveal.ask({})
    check("editor: the same window id after the focus went away and back",
          window_id is not None and reply.get("windowId") == window_id,
          "%s then %s" % (window_id, reply))
    foveal.close()


def editor_keys(chord, selection):
    """Types a chord into GNOME Text Editor and waits until AT-SPI shows its
    text with that selection: keys reach the editor a while after they are
    sent, and a foveal started before then would read the state before."""
    type_keys(chord)
    shown = editor_shows((EDITOR_TEXT, selection))
    if shown != (EDITOR_TEXT, selection):
        raise RuntimeError("after %s the editor shows %r" % (chord, shown))


def first_request_captures():
    front("editor")
    editor_keys("ctrl+Home", "")  # no selection
    foveal = Foveal("first-capture")
    reply = foveal.ask(CONTENT)
    check("editor: text captured on the very first request",
          reply.get("content") == {"body": EDITOR_TEXT, "selection": "", "status": "captured", "truncated": False},
          str(reply))
    foveal.close()
    editor_keys("ctrl+a", EDITOR_TEXT)
    foveal = Foveal("first-selection")
    reply = foveal.ask(CONTENT)
    check("editor: selection captured on the very first request",
          reply.get("content") == {"body": EDITOR_TEXT, "selection": EDITOR_TEXT, "status": "captured",
                                   "truncated": False}, str(reply))
    foveal.close()
    editor_keys("ctrl+Home", "")


def focus_follows():
    foveal = Foveal("focus")
    # Every move is to a different application than the one before.
    for name in ("mousepad", "qt", "notes", "editor", "qt", "mousepad", "editor"):
        front(name)
        reply = foveal.ask({})
        expected = IDENTITY[name]
        check("focus moved to %s: the very next request names it" % name,
              {k: reply.get(k) for k in expected} == expected and "reason" not in reply, str(reply))
        if name in TITLES:
            check("focus moved to %s: its title" % name, reply.get("title") == TITLES[name], str(reply))
    foveal.close()


def password_never_read():
    notes = Fixture("notes")
    front("notes")
    foveal = Foveal("password", fixture_editor=True)
    check("fixture: password entry focused", notes.send("focus password") == "ok")
    reply = foveal.ask(CONTENT)
    check("a password entry of the allowed editor is never read",
          reply.get("content") == EMPTY_UNSUPPORTED and reply.get("pid") == PIDS["notes"], str(reply))
    check("its text appears nowhere", "hunter2" not in json.dumps(reply, ensure_ascii=False), str(reply))
    check("fixture: text view focused again", notes.send("focus text") == "ok")
    reply = foveal.ask(CONTENT)
    check("the fixture's text view is read once it has the focus",
          reply.get("content", {}).get("status") == "captured" and reply["content"]["body"] == NOTES_TEXT
          and {k: reply.get(k) for k in NOTES_AS_EDITOR} == NOTES_AS_EDITOR, str(reply))
    qt = Fixture("qt")
    front("qt")
    check("Qt fixture: password field focused", qt.send("focus password") == "ok")
    reply = foveal.ask(CONTENT)
    check("Qt password field: nothing of its text", "hunter2" not in json.dumps(reply, ensure_ascii=False)
          and reply.get("pid") == PIDS["qt"], str(reply))
    check("Qt fixture: text area focused again", qt.send("focus text") == "ok")
    foveal.close()


def locked_screen():
    front("editor")
    foveal = Foveal("locked")
    wayland_control("lock")
    try:
        late = Foveal("locked-late")
        for name, child in (("a running foveal", foveal), ("a foveal started while locked", late)):
            replies = [child.ask(request) for request in ({}, CONTENT, {"identityOnly": True})]
            check("locked GNOME screen, %s: exactly locked" % name, replies == [{"reason": "locked"}] * 3,
                  str(replies))
        late.close()
    finally:
        wayland_control("unlock")
    reply = settle(foveal, {}, lambda r: r.get("pid") == PIDS["editor"] and "windowId" in r)
    check("unlocked: the editor again", without(reply, "windowId", "title") == EDITOR_IDENTITY, str(reply))
    foveal.close()


def switcher_up():
    front("editor")
    foveal = Foveal("switcher")
    reply = foveal.ask({})
    named = check("the editor in front before the switcher", reply.get("pid") == PIDS["editor"], str(reply))
    switcher = subprocess.Popen(["/usr/bin/python3", WAYLAND_CONTROL, "switcher"], stdin=subprocess.PIPE,
                                stdout=subprocess.PIPE, text=True)
    try:
        up = switcher.stdout.readline().strip()
        check("switcher is up", up == "up", up)
        reply = foveal.ask({})
        check("Alt+Tab switcher up: no window (where the editor was named before)",
              named and reply == {"reason": "no-window"}, str(reply))
    finally:
        switcher.stdin.close()
        switcher.wait(timeout=30)
    wayland_control("wait-active", str(PIDS["editor"]))
    reply = foveal.ask({})
    check("switcher gone: the editor again", reply.get("pid") == PIDS["editor"], str(reply))
    foveal.close()


def switch_off():
    front("editor")
    foveal = Foveal("switch-off")
    wayland_control("accessibility", "off")
    try:
        reply = foveal.ask(CONTENT)
        check("accessibility off: permission, nothing read",
              reply.get("reason") == "permission" and "windowId" not in reply and "title" not in reply
              and reply.get("content") == {"body": "", "selection": "", "status": "permission", "truncated": False}
              and EDITOR_TEXT not in json.dumps(reply, ensure_ascii=False), str(reply))
    finally:
        wayland_control("accessibility", "on")
    reply = foveal.ask({})
    check("accessibility on again: seen at the next request",
          reply.get("pid") == PIDS["editor"] and "windowId" in reply, str(reply))
    foveal.close()


def stopped_application():
    front("mousepad")
    foveal = Foveal("stopped")
    reply = foveal.ask({})
    named = check("mousepad in front before it stops", reply.get("pid") == PIDS["mousepad"], str(reply))
    os.kill(PIDS["mousepad"], signal.SIGSTOP)
    try:
        replies = [foveal.ask(request) for request in ({}, {}, CONTENT)]
    finally:
        os.kill(PIDS["mousepad"], signal.SIGCONT)
    identity = IDENTITY["mousepad"]
    if KIND in ("sway", "kwin"):
        # The compositor names the window: its identity, title and id stand,
        # and nothing is read inside it.
        check("a stopped application delays no answer for good: each request answered, with the compositor's window",
              named and all(without(r, "windowId") == dict(identity, title=TITLES["mousepad"]) and "windowId" in r
                            for r in replies), str(replies))
    else:
        check("a stopped application delays no answer for good: each request answered, without its window",
              named and all(r in ({"reason": "no-window"}, dict(identity, reason="no-window")) for r in replies),
              str(replies))
    reply = settle(foveal, {}, lambda r: "windowId" in r)
    check("the stopped application's window is read again once it goes on",
          reply.get("pid") == PIDS["mousepad"] and reply.get("title") == TITLES["mousepad"], str(reply))
    foveal.close()


def nothing_on_standard_error():
    for foveal in foveals:
        foveal.close()
        check_nothing_written(foveal.stderr_path)


# The desktop's own self-test, through AT-SPI alone -------------------------

def desktop_self_test():
    def sole_active(condition=None, seconds=10):
        """The active frames' lines; with a condition, once they meet it (the
        frame that loses ACTIVE may say so after the one that gains it), or
        as they are when `seconds` have passed."""
        deadline = time.monotonic() + seconds
        lines = wayland_control("active").splitlines()
        while condition and not condition(lines) and time.monotonic() < deadline:
            time.sleep(0.05)
            lines = wayland_control("active").splitlines()
        return lines

    def shell_alone(lines):
        return len(lines) == 1 and lines[0].split("\t")[1:2] == ["gnome-shell"]

    def editor_alone(lines):
        return len(lines) == 1 and lines[0].startswith("%d\t" % PIDS["editor"])

    check("%s: the compositor runs" % KIND, os.path.exists("/proc/%s" % os.environ["WAYLAND_DESKTOP_PID"]))
    lines = sole_active()
    check("%s: GNOME Text Editor's frame is the one ACTIVE at start" % KIND,
          len(lines) == 1 and lines[0].split("\t")[:2] == [str(PIDS["editor"]), "gnome-text-editor"], str(lines))
    for name in ("mousepad", "qt", "notes", "editor"):
        front(name)
        lines = sole_active()
        check("%s: focus moved to %s" % (KIND, name), len(lines) == 1 and lines[0].startswith("%d\t" % PIDS[name]),
              str(lines))
    if KIND != "kwin":
        front("editor")
        type_keys("ctrl+a")
        shown = editor_shows((EDITOR_TEXT, EDITOR_TEXT))
        check("%s: the editor holds the known text, selected from the keyboard" % KIND,
              shown == (EDITOR_TEXT, EDITOR_TEXT), repr(shown))
        type_keys("ctrl+Home")
        shown = editor_shows((EDITOR_TEXT, ""))
        check("%s: a key press moves the caret" % KIND, shown == (EDITOR_TEXT, ""), repr(shown))
    if KIND == "gnome":
        wayland_control("lock")
        lines = sole_active(shell_alone)
        check("gnome: locked: the shell's own frame alone is ACTIVE", wayland_control("locked") == "true"
              and shell_alone(lines), str(lines))
        wayland_control("unlock")
        lines = sole_active(editor_alone)
        check("gnome: unlocked: the editor again", editor_alone(lines), str(lines))
        switcher = subprocess.Popen(["/usr/bin/python3", WAYLAND_CONTROL, "switcher"], stdin=subprocess.PIPE,
                                    stdout=subprocess.PIPE, text=True)
        check("gnome: the switcher is up (the shell's frame ACTIVE)", switcher.stdout.readline().strip() == "up")
        switcher.stdin.close()
        switcher.wait(timeout=30)
        check("gnome: the switcher gone leaves the editor in front",
              wayland_control("wait-active", str(PIDS["editor"])).startswith(str(PIDS["editor"])))


def editor_shows(expected, seconds=10):
    """The editor's text and selection once they are the expected ones, or
    what they are when `seconds` have passed."""
    deadline = time.monotonic() + seconds
    shown = editor_text_and_selection()
    while shown != expected and time.monotonic() < deadline:
        time.sleep(0.05)
        shown = editor_text_and_selection()
    return shown


def editor_text_and_selection():
    """GNOME Text Editor's text view, read through AT-SPI: its text and
    selection."""
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        application = desktop.get_child_at_index(i)
        if application is None or application.get_process_id() != PIDS["editor"]:
            continue
        stack = [application]
        while stack:
            node = stack.pop()
            states = node.get_state_set()
            if node.get_role() == Atspi.Role.TEXT and states.contains(Atspi.StateType.FOCUSED):
                body = Atspi.Text.get_text(node, 0, Atspi.Text.get_character_count(node))
                selection = ""
                if Atspi.Text.get_n_selections(node) > 0:
                    span = Atspi.Text.get_selection(node, 0)
                    selection = Atspi.Text.get_text(node, span.start_offset, span.end_offset)
                return body, selection
            if node.get_role() == Atspi.Role.FRAME and not states.contains(Atspi.StateType.ACTIVE):
                continue
            stack.extend(node.get_child_at_index(j) for j in range(node.get_child_count()))
    return None


def run(scenario):
    run_scenario(scenario.__name__, scenario)


def main():
    global FOVEAL
    arguments = sys.argv[1:]
    if arguments[:1] == ["--desktop"]:
        run(desktop_self_test)
    else:
        FOVEAL = arguments[0]
        scenarios = [editor_identity_and_window, first_request_captures, focus_follows, password_never_read,
                     switch_off, stopped_application]
        if KIND == "gnome":
            scenarios[4:4] = [locked_screen, switcher_up]
        if KIND == "kwin":
            scenarios.remove(first_request_captures)  # no keyboard for tests on KWin here
        for scenario in scenarios:
            run(scenario)
        run(nothing_on_standard_error)
    return foveal_checks.summary()


if __name__ == "__main__":
    sys.exit(main())
