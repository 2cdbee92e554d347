#!/usr/bin/python3
"""Checks that foveal is right from its first request on a running (virtual)
X11 desktop: with GNOME Text Editor in front and its text focused, a foveal
started just now captures the text on the very first request; and once the
focus moves to another application and back, the request right after each
move names the new focus.

Run by tests/linux_first_request_test.sh inside the desktop it starts.
Arguments: the foveal executable and the fixture editor. Each step waits,
through AT-SPI itself and the window manager, until the desktop shows the
change, and only then asks foveal once. Prints one line per check and a
closing "N passed, N failed" line; exits non-zero when any check failed.
"""

import os
import subprocess
import sys
import time

import gi

import foveal_checks
from foveal_checks import Child, check, check_nothing_written, ready_pid

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

FOVEAL, FIXTURE = sys.argv[1], sys.argv[2]
TEXT = "Grüße from 𝄞 GNOME\nline two 🎉 ends here"
REQUEST = {"contentApps": ["org.gnome.texteditor"]}
IDENTITY = ("appId", "appName", "pid", "browser")


class Foveal(Child):
    def __init__(self, stderr):
        super().__init__([FOVEAL], stderr=stderr)


last_error = [None]


def wait_for(condition, what, seconds=20):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        try:
            if condition():
                return True
        except Exception as error:  # the desktop is still changing under foveal
            last_error[0] = error
        time.sleep(0.05)
    raise SystemExit("gave up waiting for %s (%r)" % (what, last_error[0]))


def xdotool(*arguments):
    return subprocess.run(["xdotool", *arguments], check=True, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                          text=True).stdout.strip()


def active_window_pid():
    return int(xdotool("getactivewindow", "getwindowpid"))


def focused_object(pid):
    """The (role, text) of the object that holds the focus in the
    application with that pid, as AT-SPI shows it."""
    current = foveal_checks.focused_accessible(pid)
    if current is None:
        return None
    body = None
    if "Text" in current.get_interfaces():
        body = Atspi.Text.get_text(current, 0, Atspi.Text.get_character_count(current))
    return current.get_role(), body


def editor_text_focused(pid):
    found = focused_object(pid)
    return found is not None and found[0] == Atspi.Role.TEXT and found[1] == TEXT


def first_requests(editor_pid, stderr, label):
    """Fresh foveals, each asked once: every first request captures."""
    replies = []
    for _ in range(3):
        foveal = Foveal(stderr)
        replies.append(foveal.ask(REQUEST))
        foveal.close()
    check("first request captures the text (%s)" % label,
          all(r.get("pid") == editor_pid and r.get("content", {}).get("status") == "captured"
              and r["content"].get("body") == TEXT for r in replies), str(replies))


def main():
    work = os.environ["FOVEAL_TEST_WORK"]
    path = os.path.join(work, "home", "first-request.txt")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as file:
        file.write(TEXT)
    environment = {k: v for k, v in os.environ.items() if k != "GTK_A11Y"}
    environment.update(HOME=os.path.join(work, "home"), GSK_RENDERER="cairo")
    stderr = open(os.path.join(work, "foveal.stderr"), "w")
    with open(os.path.join(work, "gnome-text-editor.log"), "w") as log:
        editor = subprocess.Popen(["gnome-text-editor", "--standalone", path], env=environment,
                                  stdin=subprocess.DEVNULL, stdout=log, stderr=log)
    try:
        wait_for(lambda: active_window_pid() == editor.pid, "GNOME Text Editor's window to be active")
        wait_for(lambda: editor_text_focused(editor.pid), "GNOME Text Editor's text to have the focus")
        first_requests(editor.pid, stderr, "editor in front")

        # One foveal from here on: each change of focus, then one request.
        foveal = Foveal(stderr)
        reply = foveal.ask(REQUEST)
        check("a running foveal captures the text", reply.get("content", {}).get("body") == TEXT, str(reply))

        # Another application comes to the front, then the editor again.
        notes = subprocess.Popen(["/usr/bin/python3", FIXTURE, "--wm-class", "Other", "--title", "Other notes"],
                                 stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        try:
            ready = notes.stdout.readline()
            check("the other application started", ready_pid(ready) == notes.pid, ready)
            wait_for(lambda: active_window_pid() == notes.pid, "the other application's window to be active")
            reply = foveal.ask(REQUEST)
            check("the request right after another application came to the front names it",
                  reply.get("pid") == notes.pid and reply.get("title") == "Other notes" and "content" not in reply,
                  str(reply))
            editor_window = xdotool("search", "--pid", str(editor.pid), "--onlyvisible", "--class", "TextEditor")
            xdotool("windowactivate", "--sync", editor_window.split()[0])
            wait_for(lambda: active_window_pid() == editor.pid and editor_text_focused(editor.pid),
                     "GNOME Text Editor back in front with its text focused")
            reply = foveal.ask(REQUEST)
            check("the request right after the editor came back captures its text",
                  reply.get("pid") == editor.pid and reply.get("content", {}).get("body") == TEXT, str(reply))
        finally:
            notes.stdin.write("quit\n")
            notes.stdin.flush()
            notes.wait(timeout=10)
        wait_for(lambda: active_window_pid() == editor.pid and editor_text_focused(editor.pid),
                 "GNOME Text Editor in front again")
        first_requests(editor.pid, stderr, "after the focus moved around")
        check("foveal exits 0", foveal.close() == 0)
    finally:
        editor.terminate()
        editor.wait(timeout=10)
    stderr.close()
    check_nothing_written(os.path.join(work, "foveal.stderr"))
    return foveal_checks.summary()


if __name__ == "__main__":
    sys.exit(main())
