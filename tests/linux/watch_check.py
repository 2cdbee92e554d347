"""foveal-watch in tmux on the virtual desktop: one line per change, and the
reasons in words for "permission" and "no-window" (the accessibility switch,
the display, the session). Run by watch_test.sh, inside the desktop it started."""

from __future__ import annotations

import os
import signal
import subprocess
import sys
import time
import uuid
from typing import Callable, List

FOVEAL, WATCH = sys.argv[1], sys.argv[2]
SESSION = f"foveal-watch-{uuid.uuid4().hex[:8]}"


def tmux(*arguments: str) -> str:
    # A tmux server of its own, so that no one else's sessions are touched.
    return subprocess.run(["tmux", "-L", SESSION, "-f", "/dev/null", *arguments], check=True, capture_output=True,
                          text=True).stdout


def screen() -> List[str]:
    return [line for line in tmux("capture-pane", "-p", "-t", SESSION, "-S", "-200").splitlines() if line.strip()]


def await_screen(what: str, test: Callable[[List[str]], bool], seconds: float = 15) -> List[str]:
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        lines = screen()
        if test(lines):
            return lines
        time.sleep(0.1)
    raise AssertionError(f"the terminal never showed {what}:\n" + "\n".join(screen()))


def set_accessibility(on: bool) -> None:
    subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
                    "org.freedesktop.DBus.Properties.Set", "string:org.a11y.Status", "string:IsEnabled",
                    f"variant:boolean:{'true' if on else 'false'}"], check=True, capture_output=True)


def stuck_watch() -> str:
    """What a watch that did not end was doing: its processes, and each
    thread's Python stack (faulthandler writes them to the pane at SIGABRT)."""
    shell = tmux("display-message", "-p", "-t", SESSION, "#{pane_pid}").strip()
    processes = subprocess.run(["ps", "-o", "pid,ppid,pgid,stat,wchan:24,args", "-s", shell], capture_output=True,
                               text=True).stdout
    watch = subprocess.run(["pgrep", "-s", shell, "-f", WATCH], capture_output=True, text=True).stdout.split()
    for pid in watch:
        os.kill(int(pid), signal.SIGABRT)
    time.sleep(1)
    return ("no status after Control-C: the watch still runs, or the signal ended it and its shell with it:\n"
            + processes + "\n".join(screen()))


def main() -> None:
    set_accessibility(False)
    window = subprocess.Popen(["xmessage", "-name", "watched", "the window in front"], stderr=subprocess.DEVNULL)
    try:
        # bash runs the watch the way a person's shell does: at Control-C it
        # goes on only when the watch ended by itself rather than by the
        # signal, and then shows the status. The pane stays once it ends, so
        # that how it ended can be read.
        tmux("new-session", "-d", "-s", SESSION, "-x", "220", "-y", "60", "env", f"DISPLAY={os.environ['DISPLAY']}",
             f"DBUS_SESSION_BUS_ADDRESS={os.environ['DBUS_SESSION_BUS_ADDRESS']}", "PYTHONFAULTHANDLER=1", "bash",
             "-c", 'python3 "$0" --command "$1"; echo "foveal-watch ended with status $?"', WATCH,
             FOVEAL, ";", "set-option", "-t", SESSION, "remain-on-exit", "on")
        front = f"Xmessage (xmessage, pid {window.pid})"
        lines = await_screen("the window in front without the permission",
                             lambda lines: any(front in line and "no accessibility permission" in line
                                               for line in lines)
                             and any("because: the accessibility switch is off" in line for line in lines))
        # Waiting for a change, the unchanged desktop shows one line.
        time.sleep(1.0)
        assert sum(front in line for line in screen()) == 1, "\n".join(screen())

        set_accessibility(True)
        # The X server names the window and its title once the permission counts.
        lines = await_screen("the window and its title once the switch is on",
                             lambda lines: any(front in line and "— window " in line and "“watched”" in line
                                               for line in lines))
        assert not lines[-1].strip().startswith("because"), "a window that is read needs no reasons"

        window.terminate()
        window.wait()
        display = os.environ["DISPLAY"]
        await_screen("no application in front, and why",
                     lambda lines: any(line.endswith("no application in front") for line in lines)
                     and any(f"because: DISPLAY is {display}" in line for line in lines)
                     and any("because: session kind:" in line and "openbox" in line for line in lines))

        tmux("send-keys", "-t", SESSION, "C-c")
        try:
            lines = await_screen("the watch's status after Control-C",
                                 lambda lines: any("foveal-watch ended" in line for line in lines))
        except AssertionError:
            raise AssertionError(stuck_watch()) from None
        # The terminal echoes the Control-C as "^C" on the same line.
        assert any(line.endswith("foveal-watch ended with status 0") for line in lines) and not any("Traceback" in line for line in lines), \
            "\n".join(lines)
        print("\n".join(lines))
    finally:
        window.kill()
        subprocess.run(["tmux", "-L", SESSION, "kill-server"], capture_output=True)


main()
