#!/usr/bin/python3
"""The latency of a wait for a change on a Wayland compositor: from the
compositor's own announcement of a switch to foveal's reply line, beside a
parent asking foveal once a second, on the same switches in one run.

The compositor's announcement is timed as a client of its own hears it:
sway's window event on an IPC socket subscribed to it, the activation
report of a KWin script, GNOME Shell's FocusedWindowChanged from foveal's
extension (the watchers of tests/linux/compositor_check.py). Every time is
this process's monotonic clock as a line or message is read.

Runs inside a desktop scripts/bench-wayland-changes starts. Arguments:
FOVEAL [SWITCHES [SPACING_MS]].
"""

import json
import os
import select
import statistics
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "linux"))
import compositor_check as desktop  # noqa: E402


class Timed:
    """foveal with each reply line kept with the time it was read, read on
    a thread of its own so that no other wait delays it."""

    def __init__(self, foveal, waits):
        self.process = subprocess.Popen([foveal], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL, text=True, bufsize=1)
        self.lines = []
        self.waits = waits
        self.lock = threading.Lock()
        threading.Thread(target=self.read, daemon=True).start()
        self.write({})

    def write(self, request):
        with self.lock:
            self.process.stdin.write(json.dumps(request) + "\n")
            self.process.stdin.flush()

    def read(self):
        for line in self.process.stdout:
            self.lines.append((time.monotonic(), json.loads(line)))
            if self.waits:
                self.write({"waitForChange": self.lines[-1][1], "waitMs": 60000})


class TimedGnomeWatch(desktop.GnomeWatch):
    """The extension's announcements, each with the time it was heard."""

    def __init__(self):
        self.times = []
        super().__init__()

    def on_signal(self, *arguments):
        self.times.append(time.monotonic())
        super().on_signal(*arguments)


def names(reply, pid):
    if isinstance(pid, tuple):
        return "pid" in reply and reply.get("pid") != pid[1]
    return reply.get("pid") == pid


def latency(announced_at, pid, foveal, until):
    named = [at for at, reply in list(foveal.lines) if announced_at - 0.05 <= at < until and names(reply, pid)]
    return (named[0] - announced_at) * 1000 if named else None


def figures(values):
    found = sorted(value for value in values if value is not None)
    if not found:
        return "never"
    p99 = found[min(len(found) - 1, int(round(0.99 * (len(found) - 1))))]
    return "median %.2f ms, p99 %.2f ms, max %.2f ms (%d of %d seen)" % (
        statistics.median(found), p99, found[-1], len(found), len(values))


def main():
    foveal_path = sys.argv[1]
    switches = int(sys.argv[2]) if len(sys.argv) > 2 else 40
    spacing = (float(sys.argv[3]) if len(sys.argv) > 3 else 1500) / 1000
    watcher = desktop.watch()
    shell = TimedGnomeWatch() if desktop.KIND == "gnome" and desktop.EXTENSION else None
    waiting = Timed(foveal_path, True)
    polled = Timed(foveal_path, False)
    time.sleep(2)
    rows = []
    targets = [desktop.EDITOR] + desktop.OTHERS
    # The poll keeps its own once-a-second beat, whatever the switches do.
    next_poll = time.monotonic()
    for i in range(switches):
        target = targets[(i + 1) % len(targets)]
        if watcher:
            watcher.switch(target)
            if not watcher.wait(target):
                continue
            announced_at, pid = time.monotonic(), target
        elif shell:
            shell.switch(target)
            pid = shell.wait_away(-1)
            if pid is None:
                continue
            announced_at = shell.times[-1]
        else:
            # No announcement of the compositor's to time from: the switch
            # is timed from the release of Alt+Tab, and counts once foveal
            # names another process than before.
            before = waiting.lines[-1][1].get("pid") if waiting.lines else None
            desktop.keyboard_switch()
            announced_at, pid = time.monotonic(), ("other than", before)
        # Spaced a little off the poll's second, so that the switches fall
        # at every point of it.
        end = announced_at + spacing
        while time.monotonic() < end:
            if time.monotonic() >= next_poll:
                polled.write({})
                next_poll += 1.0
            desktop.pump(0.005) if desktop.KIND != "sway" else time.sleep(0.005)
        rows.append((announced_at, pid, end))
    kind = desktop.KIND + (" with foveal's extension" if shell else " without foveal's extension (from the key's release)"
                           if desktop.KIND == "gnome" else "")
    print("## %s: %d switches, %.0f ms apart, %d announced" % (kind, switches, spacing * 1000, len(rows)))
    print()
    print("| watcher | from the compositor's announcement to the reply line |")
    print("|---|---|")
    for name, foveal in (("foveal waiting for a change", waiting), ("foveal asked every second", polled)):
        print("| %s | %s |" % (name, figures([latency(at, pid, foveal, end) for at, pid, end in rows])))
    if desktop.KIND == "kwin":
        watcher.close()
    for foveal in (waiting, polled):
        foveal.process.kill()
    return 0


if __name__ == "__main__":
    sys.exit(main())
