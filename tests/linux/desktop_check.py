#!/usr/bin/python3
"""Checks foveal's replies on a running (virtual) desktop.

Run by tests/linux_desktop_test.sh inside the desktop it starts: an X server
with a window manager, a session bus and the accessibility bus. Arguments:
the foveal executable and the fixture editor. Each scenario sets up what it
needs (the fixture editor in front with its text view focused, the
accessibility switch, a foveal of its own) and puts back what it changed,
so that one failing scenario leaves the next one the desktop it expects.
Prints one line per check and a closing "N passed, N failed" line; exits
non-zero when any check failed.
"""

import json
import os
import select
import signal
import subprocess
import sys
import time

import foveal_checks
from foveal_checks import Child, await_ready, check, check_nothing_written, reply_of, settle

FOVEAL, FIXTURE = sys.argv[1], sys.argv[2]
TEXT = "Dear diary,\nwörld 👋 of foveal\n𠀀 third line"
NOTES_ID = "org.gnome.TextEditor"  # the one id the content gate opens for on Linux
NOTES_NAME = "Foveal Test Notes"
NOTES_TITLE = "Draft — notes ✓"
SECOND_TEXT = "second window 🪟 text"
GTE_NAME = "Text Editor"  # the real entry's Name
GTE_TEXT = "Grüße from 𝄞 GNOME\nline two 🎉 ends here"
SURFER_ID = "org.example.Surfer"
SURFER_NAME = "Surfer Browser"

STDERR_FOLDER = os.environ.get("FOVEAL_TEST_WORK", "/tmp")
CONTENT = {"contentApps": [NOTES_ID.lower()]}
IDENTITY = None  # the fixture editor's, once it runs
foveals = []  # every foveal started, for the standard-error check


class Foveal(Child):
    """A foveal of the caller's own, its standard error kept in a file
    named after it."""

    def __init__(self, name, env=None):
        self.stderr_path = os.path.join(STDERR_FOLDER, "foveal-%s.stderr" % name)
        with open(self.stderr_path, "w") as errors:
            super().__init__([FOVEAL], stderr=errors, env=env)
        foveals.append(self)



def start_fixture(*arguments):
    fixture = Child(["/usr/bin/python3", FIXTURE, *arguments])
    return fixture, await_ready(fixture)


def xdotool(*arguments):
    return subprocess.run(["xdotool", *arguments], check=True, stdout=subprocess.PIPE, text=True).stdout.strip()


def active_x_window(seconds=10):
    """The id of the window the window manager reports active, as foveal
    writes window ids: unsigned decimal. While one window gives way to
    another the window manager names none for a moment (xdotool exits 1):
    that moment is waited out, for it is no answer; no active window for
    `seconds` is an error."""
    deadline = time.monotonic() + seconds
    while True:
        asked = subprocess.run(["xdotool", "getactivewindow"], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               text=True)
        if asked.returncode == 0 and asked.stdout.strip():
            return asked.stdout.strip()
        if time.monotonic() > deadline:
            raise RuntimeError("the window manager reported no active window for %d s: %s"
                               % (seconds, asked.stderr.strip()))
        time.sleep(0.05)


def fixture_window(pid, seconds=10):
    """The fixture's window once the window manager reports it active: the
    fixture says it is ready when its window is shown, and the window manager
    takes it in a moment later."""
    deadline = time.monotonic() + seconds
    while True:
        asked = subprocess.run(["xdotool", "getactivewindow", "getwindowpid"], stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL, text=True)
        if asked.returncode == 0 and asked.stdout.strip() == str(pid):
            return xdotool("getactivewindow")
        if time.monotonic() > deadline:
            raise RuntimeError("the window manager reported no window of the fixture (pid %d) active" % pid)
        time.sleep(0.05)


def path_of(accessible):
    return None if accessible is None else accessible.path


def await_focus_off(pid, path, seconds=10):
    """Until AT-SPI shows the object at `path` no longer holding the
    application's focus."""
    deadline = time.monotonic() + seconds
    while path_of(foveal_checks.focused_accessible(pid)) == path:
        if time.monotonic() > deadline:
            raise RuntimeError("%s kept the focus for %d s" % (path, seconds))
        time.sleep(0.02)


def bus_has_owner(address, name):
    reply = subprocess.run(["dbus-send", "--bus=" + address, "--print-reply", "--dest=org.freedesktop.DBus",
                            "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner", "string:" + name],
                           check=True, stdout=subprocess.PIPE, text=True).stdout
    return "boolean true" in reply


class Switch:
    touched = False


def set_accessibility(enabled):
    Switch.touched = True
    subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
                    "org.freedesktop.DBus.Properties.Set", "string:org.a11y.Status", "string:IsEnabled",
                    "variant:boolean:" + ("true" if enabled else "false")],
                   check=True, stdout=subprocess.DEVNULL)




class Notes:
    """The fixture editor every scenario shares: started by the first that
    needs it, brought back in front with its text view focused, its first
    selection and its title by each."""

    process = None
    pid = None
    window = None

    @classmethod
    def front(cls, foveal=None, accessibility=True):
        """accessibility: the switch turned on (True), or left as it is (None)."""
        global IDENTITY
        if accessibility:
            set_accessibility(True)
        if cls.process is None or cls.process.process.poll() is not None:
            cls.process, cls.pid = start_fixture("--app-id", NOTES_ID, "--title", NOTES_TITLE)
            try:
                cls.window = fixture_window(cls.pid)
            except RuntimeError:
                # The next scenario starts the fixture afresh.
                cls.process.close()
                cls.process = None
                raise
            IDENTITY = {"appId": NOTES_ID, "appName": NOTES_NAME, "pid": cls.pid, "browser": False}
        else:
            xdotool("windowactivate", "--sync", cls.window)
        for command in ("focus text", "select 12 19"):
            if cls.process.send(command) != "ok":
                raise RuntimeError("the fixture did not take " + command)
        if foveal is not None:
            # The window manager and the toolkit each report the switch in
            # their own time.
            settle(foveal, {}, lambda r: r.get("pid") == cls.pid and r.get("windowId") == cls.window)
        return cls.process

    @classmethod
    def send(cls, line):
        return cls.process.send(line)


# Scenarios ---------------------------------------------------------------

def no_application():
    foveal = Foveal("no-application")
    reply = foveal.ask({})
    check("no window before any application runs", reply == {"reason": "no-window"}, str(reply))


def permission_while_switch_off():
    # The first time, the switch is as the desktop starts: never turned on,
    # the accessibility bus never started.
    if Switch.touched:
        set_accessibility(False)
    try:
        Notes.front(accessibility=None)
        foveal = Foveal("switch-off")
        # Accessibility is off until the scenario turns it on.
        reply = settle(foveal, {}, lambda r: r.get("appId") == NOTES_ID)
        check("identity of the active window's application", {k: reply.get(k) for k in IDENTITY} == IDENTITY,
              str(reply))
        check("permission while accessibility is off", reply.get("reason") == "permission" and "windowId" not in reply,
              str(reply))
        reply = foveal.ask(CONTENT)
        check("content permission while accessibility is off",
              reply.get("content", {}).get("status") == "permission", str(reply))
        set_accessibility(True)
        reply = settle(foveal, {}, lambda r: "windowId" in r)
        check("window details once accessibility is on",
              {k: reply.get(k) for k in IDENTITY} == IDENTITY and "reason" not in reply, str(reply))
        set_accessibility(False)
        reply = foveal.ask({})
        check("permission again once accessibility is off", reply.get("reason") == "permission", str(reply))
    finally:
        set_accessibility(True)


def window_details():
    foveal = Foveal("window")
    Notes.front(foveal)
    reply = settle(foveal, {}, lambda r: "windowId" in r)
    check("window title is the window's", reply.get("title") == NOTES_TITLE, str(reply))
    check("no document for a window without one", "url" not in reply, str(reply))
    check("no content unless asked", "content" not in reply, str(reply))
    window_id = reply.get("windowId")
    check("window id is a decimal number", isinstance(window_id, str) and window_id.isdigit(), str(reply))
    check("window id is the active X window's", window_id == active_x_window(),
          "%s vs %s" % (window_id, active_x_window()))
    check("window id stable across requests", all(foveal.ask({}).get("windowId") == window_id for _ in range(5)))


def text_capture():
    foveal = Foveal("capture")
    notes = Notes.front(foveal)
    reply = foveal.ask(CONTENT)
    content = reply.get("content", {})
    check("text area content captured", content.get("status") == "captured", str(reply))
    check("body is the whole text", content.get("body") == TEXT, repr(content.get("body")))
    check("selection is the selected text", content.get("selection") == "wörld 👋", repr(content.get("selection")))
    check("nothing truncated", content.get("truncated") is False, str(content))

    check("selection after astral characters", notes.send("select 30 33") == "ok")
    content = foveal.ask(CONTENT).get("content", {})
    check("selection after astral characters is read right",
          content.get("selection") == "𠀀 t" and content.get("body") == TEXT, str(content))

    check("caret only", notes.send("caret 5") == "ok")
    content = foveal.ask(CONTENT).get("content", {})
    check("an empty selection reads as empty", content.get("status") == "captured" and content.get("selection") == "",
          str(content))

    # Typed at the keyboard: the selection follows what the user does.
    xdotool("key", "--clearmodifiers", "ctrl+a")
    content = settle(foveal, CONTENT, lambda r: r.get("content", {}).get("selection") == TEXT).get("content", {})
    check("a selection made at the keyboard is read", content.get("selection") == TEXT and content.get("body") == TEXT,
          str(content))

    check("content only for the listed application", "content" not in foveal.ask({"contentApps": ["org.other"]}))
    check("content only under the platform's own id",
          "content" not in foveal.ask({"contentApps": ["com.apple.textedit"]}))


def fields_that_are_no_text_area():
    foveal = Foveal("fields")
    notes = Notes.front(foveal)
    try:
        check("focus the password entry", notes.send("focus password") == "ok")
        reply = foveal.ask(CONTENT)
        check("a password entry is never read", reply.get("content") == {"body": "", "selection": "",
                                                                           "status": "unsupported",
                                                                           "truncated": False}, str(reply))
        check("hunter2 appears nowhere", "hunter2" not in json.dumps(reply, ensure_ascii=False))

        check("focus the single-line entry", notes.send("focus entry") == "ok")
        reply = foveal.ask(CONTENT)
        check("a single-line entry is no text area", reply.get("content", {}).get("status") == "unsupported",
              str(reply))
    finally:
        check("focus the text view again", notes.send("focus text") == "ok")
    check("text view readable again", foveal.ask(CONTENT).get("content", {}).get("status") == "captured")


def retitled_window():
    foveal = Foveal("retitle")
    notes = Notes.front(foveal)
    window_id = settle(foveal, {}, lambda r: "windowId" in r).get("windowId")
    try:
        check("retitle", notes.send("title Renamed ünïcode") == "ok")
        reply = settle(foveal, {}, lambda r: r.get("title") == "Renamed ünïcode")
        check("a new title is read fresh", reply.get("title") == "Renamed ünïcode", str(reply))
        check("the window keeps its id", reply.get("windowId") == window_id, str(reply))
    finally:
        notes.send("title " + NOTES_TITLE)


def second_window():
    foveal = Foveal("second-window")
    notes = Notes.front(foveal)
    window_id = Notes.window
    # A second window of the same application, made active: it is the
    # focused window, with an id of its own, and its text is the one read.
    check("second window", notes.send("window2") == "ok")
    try:
        # The window manager and the toolkit each report the switch in their
        # own time: the reply settles once both have, the toolkit by putting
        # the focus in the second window's text (until then foveal rightly
        # reads none: seen once on GTK 3.24.49).
        reply = settle(foveal, CONTENT, lambda r: r.get("title") == "Second window"
                       and r.get("content", {}).get("status") == "captured"
                       and r.get("windowId") == active_x_window())
        second_id = reply.get("windowId")
        check("the second window is the focused one", second_id == active_x_window() and second_id != window_id,
              str(reply))
        check("the second window's text is read",
              reply.get("content", {}).get("body") == SECOND_TEXT and reply["content"].get("status") == "captured",
              str(reply))
    finally:
        check("close the second window", notes.send("close2") == "ok")
    reply = settle(foveal, {}, lambda r: r.get("windowId") == window_id)
    check("back to the first window", reply.get("windowId") == window_id and reply.get("title") == NOTES_TITLE,
          str(reply))
    # A text area that says it belongs to another window than the focused
    # one is never read.
    check("second window whose text says it is elsewhere", notes.send("window2 foreign") == "ok")
    try:
        reply = settle(foveal, CONTENT, lambda r: r.get("title") == "Second window")
        check("another window's text area is refused",
              reply.get("content") == {"body": "", "selection": "", "status": "unsupported", "truncated": False}
              and SECOND_TEXT not in json.dumps(reply, ensure_ascii=False), str(reply))
    finally:
        check("close it", notes.send("close2") == "ok")
    settle(foveal, {}, lambda r: r.get("windowId") == window_id)


def active_window_at_once():
    # What foveal asks the X server about the window that was active last
    # time goes out with every request: the request right after a switch
    # (the server already showing it) names the new window, never the last.
    foveal = Foveal("active-window-at-once")
    notes = Notes.front(foveal)
    first = Notes.window
    check("at once: the first window", foveal.ask({}).get("windowId") == first)
    check("at once: a second window", notes.send("window2") == "ok")
    try:
        # The window manager names the second window a moment after it
        # maps (and may name none in between: not a fault); a window named
        # active that foveal does not name is.
        second = first
        for _ in range(100):
            second = active_x_window()
            if second != first:
                break
            time.sleep(0.05)
        reply = foveal.ask({})
        check("at once: the next request names the window now active", second != first
              and reply.get("windowId") == second, str(reply))
        xdotool("windowactivate", "--sync", first)
        reply = foveal.ask({})
        check("at once: and the first again, switched back", reply.get("windowId") == first, str(reply))
    finally:
        check("at once: close the second window", notes.send("close2") == "ok")


def identity_gates():
    foveal = Foveal("gates")
    Notes.front(foveal)
    reply = foveal.ask({"identityOnly": True})
    check("identity only", reply == IDENTITY, str(reply))
    reply = foveal.ask({"excludedApps": [NOTES_NAME.lower()]})
    check("excluded by name", reply == {"reason": "excluded"}, str(reply))
    reply = foveal.ask({"excludedApps": [NOTES_ID.lower()]})
    check("excluded by id", reply == {"reason": "excluded"}, str(reply))
    reply = foveal.ask({"ownPid": Notes.pid})
    check("the parent's own window is excluded", reply == {"reason": "excluded"}, str(reply))


def other_applications():
    foveal = Foveal("other-applications")
    Notes.front(foveal)
    # An application without an application id, known by its window class,
    # whose desktop entry says it opens web addresses.
    surfer, surfer_pid = start_fixture("--wm-class", "Surfer", "--title", "Surfing")
    try:
        reply = settle(foveal, {}, lambda r: r.get("pid") == surfer_pid)
        check("browser found by window class",
              reply == {"appId": SURFER_ID, "appName": SURFER_NAME, "pid": surfer_pid, "browser": True}, str(reply))
    finally:
        surfer.send("quit")
        surfer.close()

    # An application no desktop entry describes is named by its executable
    # and its window class.
    unlisted, unlisted_pid = start_fixture("--wm-class", "Unlisted", "--title", "Nobody knows me")
    try:
        reply = settle(foveal, {}, lambda r: r.get("pid") == unlisted_pid and "windowId" in r)
        executable = os.path.basename(os.path.realpath("/usr/bin/python3"))
        check("unlisted application named by executable and window class",
              reply.get("appId") == executable and reply.get("appName") == "Unlisted"
              and reply.get("browser") is False and reply.get("title") == "Nobody knows me", str(reply))
    finally:
        unlisted.send("quit")
        unlisted.close()
    reply = settle(foveal, {}, lambda r: r.get("pid") == Notes.pid and "windowId" in r)
    check("focus back on the editor", reply.get("appId") == NOTES_ID and reply.get("windowId") == Notes.window,
          str(reply))


def screen_savers():
    foveal = Foveal("screen-savers")
    Notes.front(foveal)
    saver, _ = start_fixture("--screensaver")
    gnome_saver = None
    try:
        reply = foveal.ask({})
        check("locked screen says nothing else", reply == {"reason": "locked"}, str(reply))
        check("unlock", saver.send("unlock") == "ok")
        reply = foveal.ask({})
        check("unlocked screen reads the window again", reply.get("appId") == NOTES_ID and "windowId" in reply,
              str(reply))
        # One screen saver saying it is inactive does not speak for another
        # that says it is active, whichever comes first.
        gnome_saver, _ = start_fixture("--screensaver", "--screensaver-service", "org.gnome.ScreenSaver")
        check("GNOME's screen saver inactive", gnome_saver.send("unlock") == "ok")
        check("the other screen saver active", saver.send("lock") == "ok")
        reply = foveal.ask({})
        check("locked while any screen saver is active", reply == {"reason": "locked"}, str(reply))
        check("unlock the other screen saver", saver.send("unlock") == "ok")
        reply = foveal.ask({})
        check("both inactive reads the window again", reply.get("appId") == NOTES_ID and "windowId" in reply,
              str(reply))
    finally:
        if gnome_saver:
            gnome_saver.close()
        saver.close()


def login_manager_and_screen_saver():
    foveal = Foveal("login-manager")
    Notes.front(foveal)
    # Either service saying so locks the screen: the login manager's session
    # locked while the screen saver says otherwise, and the other way round.
    saver, _ = start_fixture("--screensaver")
    logind = None
    try:
        check("the screen saver unlocked", saver.send("unlock") == "ok")
        logind, _ = start_fixture("--logind")
        reply = foveal.ask(CONTENT)
        check("locked by the login manager", reply == {"reason": "locked"}, str(reply))
        check("the login manager was asked", logind.send("asked") != "asked 0")
        check("unlock the session", logind.send("unlock") == "ok")
        reply = foveal.ask(CONTENT)
        check("unlocked session reads everything again",
              reply.get("appId") == NOTES_ID and reply.get("content", {}).get("status") == "captured", str(reply))
        check("lock the screen saver alone", saver.send("lock") == "ok")
        reply = foveal.ask(CONTENT)
        check("locked by the screen saver while the login manager says unlocked", reply == {"reason": "locked"},
              str(reply))
        check("unlock the screen saver again", saver.send("unlock") == "ok")
        reply = foveal.ask(CONTENT)
        check("both unlocked reads everything again",
              reply.get("appId") == NOTES_ID and reply.get("content", {}).get("status") == "captured", str(reply))
    finally:
        if logind:
            logind.close()
        saver.close()
    reply = settle(foveal, {}, lambda r: "windowId" in r)
    check("without either service the screen counts as unlocked", reply.get("appId") == NOTES_ID, str(reply))


def no_accessibility_bus():
    Notes.front()
    # Without a reachable accessibility bus, Linux's counterpart of a missing
    # permission: on a session bus where the bus launcher does not run (and
    # must not be started), and with no session bus at all (where none may be
    # launched).
    bare = dict(os.environ, DBUS_SESSION_BUS_ADDRESS=os.environ["FOVEAL_TEST_EMPTY_BUS"])
    unbussed = {k: v for k, v in os.environ.items() if k != "DBUS_SESSION_BUS_ADDRESS"}
    unbussed["XDG_RUNTIME_DIR"] = os.path.join(os.environ["FOVEAL_TEST_WORK"], "empty-runtime")
    for name, environment in (("no accessibility bus", bare), ("no session bus", unbussed)):
        child = Foveal(name.replace(" ", "-"), env=environment)
        reply = settle(child, CONTENT, lambda r: r.get("pid") == Notes.pid)
        check("permission with " + name, reply.get("reason") == "permission" and reply.get("appId") == NOTES_ID
              and reply.get("content", {}).get("status") == "permission", str(reply))
        child.close()
    check("the accessibility bus launcher was never started",
          not bus_has_owner(os.environ["FOVEAL_TEST_EMPTY_BUS"], "org.a11y.Bus"))


def stopped_x_server():
    foveal = Foveal("stopped-x")
    Notes.front(foveal)
    # An X server that stops answering (stopped here; a server grabbed by
    # another client for long looks the same) holds no request up for good:
    # foveal answers without a window, and reads the window again once the
    # server goes on. The editor's requests for content wait on the server's
    # answers, so the request asks for none.
    x_pid = int(os.environ["FOVEAL_TEST_X_PID"])
    os.kill(x_pid, signal.SIGSTOP)
    try:
        replies = [foveal.ask_within({}, 20) for _ in range(3)]
    finally:
        os.kill(x_pid, signal.SIGCONT)
    check("a stopped X server delays no answer for good", all(r == {"reason": "no-window"} for r in replies),
          str(replies))
    if any("no-reply" in r for r in replies):
        raise RuntimeError("foveal is stuck on the stopped X server")
    reply = settle(foveal, {}, lambda r: "windowId" in r)
    check("the window is read again once the X server goes on",
          reply.get("appId") == NOTES_ID and reply.get("windowId") == Notes.window, str(reply))


def gnome_text_editor():
    """The platform's content application itself: GNOME Text Editor (GTK 4,
    no search interface, so its focus comes from the focus tracker or, for a
    foveal that started after the editor took the focus, from the walk)."""
    foveal = Foveal("text-editor")
    Notes.front(foveal)
    work = os.environ["FOVEAL_TEST_WORK"]
    # The real desktop entry names it while it runs.
    entry = os.path.join(work, "data", "applications", NOTES_ID + ".desktop")
    with open(entry, encoding="utf-8") as file:
        fixture_entry = file.read()
    os.remove(entry)
    path = os.path.join(work, "home", "foveal-notes.txt")
    with open(path, "w", encoding="utf-8") as file:
        file.write(GTE_TEXT)
    environment = {k: v for k, v in os.environ.items() if k != "GTK_A11Y"}
    environment.update(HOME=os.path.join(work, "home"), GSK_RENDERER="cairo")
    with open(os.path.join(work, "gnome-text-editor.log"), "w") as log:
        editor = subprocess.Popen(["gnome-text-editor", "--standalone", path], env=environment,
                                  stdin=subprocess.DEVNULL, stdout=log, stderr=log)
    try:
        reply = settle(foveal, CONTENT, lambda r: r.get("pid") == editor.pid
                       and r.get("content", {}).get("status") == "captured"
                       and "foveal-notes.txt" in r.get("title", "") and r.get("windowId") == active_x_window(),
                       attempts=200)
        check("GNOME Text Editor identity",
              {k: reply.get(k) for k in ("appId", "appName", "pid", "browser")}
              == {"appId": NOTES_ID, "appName": GTE_NAME, "pid": editor.pid, "browser": False}, str(reply))
        check("GNOME Text Editor title", "foveal-notes.txt" in reply.get("title", ""), str(reply))
        check("GNOME Text Editor window id", reply.get("windowId") == active_x_window(), str(reply))
        content = reply.get("content", {})
        check("GNOME Text Editor text captured byte for byte",
              content.get("body") == GTE_TEXT and content.get("selection") == ""
              and content.get("truncated") is False, repr(content))

        xdotool("key", "--clearmodifiers", "ctrl+a")
        content = settle(foveal, CONTENT, lambda r: r.get("content", {}).get("selection") == GTE_TEXT).get("content", {})
        check("GNOME Text Editor selection", content.get("selection") == GTE_TEXT, repr(content))

        # Ctrl+F moves the focus to the search entry, which the editor fills
        # with the selection (the whole text here). The request right after
        # the toolkit shows the text view without the focus reads no text:
        # the text view no longer holds it, and a one-line entry is no text
        # area however the toolkit marks it (GTK 4's says neither single- nor
        # multi-line).
        text_view = path_of(foveal_checks.focused_accessible(editor.pid))
        check("GNOME Text Editor's text view holds the focus before Ctrl+F", text_view is not None)
        xdotool("key", "--clearmodifiers", "ctrl+f")
        await_focus_off(editor.pid, text_view)
        reply = foveal.ask(CONTENT)
        check("GNOME Text Editor search entry is no text area, from the first request on",
              reply.get("content", {}).get("status") == "unsupported" and reply.get("pid") == editor.pid
              and GTE_TEXT not in json.dumps(reply, ensure_ascii=False), str(reply))
        xdotool("key", "--clearmodifiers", "Escape")
        reply = settle(foveal, CONTENT, lambda r: r.get("content", {}).get("status") == "captured")
        check("GNOME Text Editor text again once the focus is back",
              reply.get("content", {}).get("body") == GTE_TEXT, str(reply))

        # A foveal started while the editor already has the focus has heard
        # no focus event: it finds the text view by walking, within bounds
        # per request, in a few requests.
        late = Foveal("text-editor-late")
        replies = [late.ask(CONTENT) for _ in range(10)]
        captured = [r for r in replies if r.get("content", {}).get("status") == "captured"]
        check("a late foveal finds the editor's focus",
              captured and captured[0]["content"]["body"] == GTE_TEXT, str(replies[-1]))
        late.close()
    finally:
        editor.terminate()
        editor.wait(timeout=10)
        with open(entry, "w", encoding="utf-8") as file:
            file.write(fixture_entry)
    reply = settle(foveal, {}, lambda r: r.get("appId") == NOTES_ID and r.get("appName") == NOTES_NAME)
    check("the fixture editor again once GNOME Text Editor quits", reply.get("pid") == Notes.pid, str(reply))


def vanished_window():
    """Ends the window manager and the fixture editor: the last scenario."""
    foveal = Foveal("vanished")
    Notes.front(foveal)
    # The window manager dies while the editor is active, then the editor
    # quits: the root window still names a window that no longer exists, and
    # whose client slot a newer client may now hold. The server gives a new
    # client the lowest free slot, so a few fresh foveals, each connected
    # while the earlier ones stay, are sure to take the editor's old one.
    wm_pid = int(os.environ["FOVEAL_TEST_WM_PID"])
    os.kill(wm_pid, signal.SIGKILL)
    Notes.send("quit")
    Notes.process.close()
    fresh = [Foveal("vanished-%d" % i) for i in range(6)]
    replies = [child.ask({}) for child in fresh]
    check("a vanished active window is no window", all(r == {"reason": "no-window"} for r in replies), str(replies))
    for child in fresh:
        child.close()


def protocol_edges():
    foveal = Foveal("protocol")
    check("malformed line gets the fallback", foveal.send("not json") == '{"reason":"unavailable"}')
    status = foveal.close()
    check("exits 0 at end of input", status == 0, str(status))


# A hang guard only: each wait below ends on the desktop's announcement, or
# at its waitMs, long before.
WAIT_GUARD_SECONDS = 20


def send_line(foveal, request):
    foveal.process.stdin.write(json.dumps(request) + "\n")
    foveal.process.stdin.flush()


def next_reply(foveal, seconds=WAIT_GUARD_SECONDS):
    """The next reply line foveal writes, or {"no-reply": True} after `seconds`."""
    ready, _, _ = select.select([foveal.process.stdout], [], [], seconds)
    return reply_of(foveal.read()) if ready else {"no-reply": True}


def waiting(foveal, known, wait_ms=60000, **request):
    """Sends a request that waits for a change from `known`, without reading
    its reply; returns once foveal has had a moment to begin waiting."""
    send_line(foveal, {**request, "waitForChange": known, "waitMs": wait_ms})
    time.sleep(0.3)


def the_x_servers_title():
    return xdotool("getactivewindow", "getwindowname")


def waits_for_changes():
    foveal = Foveal("waits")
    notes = Notes.front(foveal)
    now = foveal.ask({})
    try:
        # A new title: the wait is answered with it, as the X server has it.
        waiting(foveal, now)
        check("retitle under a waiting foveal", notes.send("title Waited ünïcode") == "ok")
        reply = next_reply(foveal)
        check("a wait is answered with the new title, the X server's", reply.get("title") == "Waited ünïcode"
              and reply.get("title") == the_x_servers_title() and reply.get("windowId") == now.get("windowId"),
              str(reply))
        # Another window: the one the window manager made active.
        waiting(foveal, reply, **CONTENT)
        check("second window under a waiting foveal", notes.send("window2") == "ok")
        reply = next_reply(foveal)
        # The window manager may announce the new window before the toolkit
        # has titled it: a wait answers what is true at that moment, and the
        # next wait the rest.
        for _ in range(5):
            if reply.get("windowId") == active_x_window() and reply.get("title") == the_x_servers_title():
                break
            send_line(foveal, {**CONTENT, "waitForChange": reply, "waitMs": 60000})
            reply = next_reply(foveal)
        check("a wait is answered with the window the window manager made active",
              reply.get("windowId") == active_x_window() and reply.get("windowId") != now.get("windowId"),
              str(reply))
        check("the reply that ends a wait carries the text it asks for", "content" in reply, str(reply))
        # Nothing changes: the wait ends at its waitMs with one reply.
        before = time.monotonic()
        send_line(foveal, {"waitForChange": reply, "waitMs": 1500})
        quiet = next_reply(foveal)
        waited = time.monotonic() - before
        check("a quiet wait ends at its waitMs with the same window",
              waited >= 1.5 and quiet.get("windowId") == reply.get("windowId"), "%s after %.2f s" % (quiet, waited))
        check("and with one reply", next_reply(foveal, 0.5) == {"no-reply": True})
        # The next line ends a wait at once: the wait is answered with what
        # is in front, then the new line.
        waiting(foveal, quiet)
        send_line(foveal, {"identityOnly": True})
        first, second = next_reply(foveal, 10), next_reply(foveal, 10)
        check("the next line ends a wait with the window of that moment",
              first.get("windowId") == quiet.get("windowId"), str(first))
        check("then answers the next line", second == IDENTITY, str(second))
        # The lock: a screen saver appearing locks the screen under the wait,
        # and its unlocking is the next wait's change.
        waiting(foveal, first)
        saver, _ = start_fixture("--screensaver")
        try:
            reply = next_reply(foveal)
            check("a lock ends a wait with locked", reply == {"reason": "locked"}, str(reply))
            waiting(foveal, reply)
            check("unlock under a waiting foveal", saver.send("unlock") == "ok")
            reply = next_reply(foveal)
            check("the unlock ends a wait with the window again",
                  reply.get("pid") == Notes.pid and reply.get("windowId") == active_x_window(), str(reply))
        finally:
            saver.close()
    finally:
        notes.send("title " + NOTES_TITLE)
        xdotool("windowactivate", "--sync", Notes.window)


def nothing_on_standard_error():
    for foveal in foveals:
        foveal.close()
        check_nothing_written(foveal.stderr_path)


SCENARIOS = [no_application, permission_while_switch_off, window_details, text_capture,
             fields_that_are_no_text_area, retitled_window, second_window, active_window_at_once, identity_gates, other_applications,
             screen_savers, login_manager_and_screen_saver, no_accessibility_bus, stopped_x_server,
             gnome_text_editor, protocol_edges, waits_for_changes, vanished_window, nothing_on_standard_error]


def main():
    # Scenarios may be named after the two arguments, to run only those (and
    # the standard-error check).
    named = foveal_checks.scenarios_named({scenario.__name__: scenario for scenario in SCENARIOS}, sys.argv[3:])
    for name, scenario in named:
        print("-- " + name, flush=True)
        foveal_checks.run_scenario(name, scenario)
    return foveal_checks.summary()


if __name__ == "__main__":
    sys.exit(main())
