#!/usr/bin/python3
"""What watching the window in front costs, on the X11 desktop
scripts/bench-changes starts: foveal waiting for a change
({"waitForChange":...,"waitMs":...} back to back) beside x-win's
subscribeActiveWindow() and a parent asking foveal once a second, all
three on the same desktop at the same time.

Idle cost: the processor time each watcher's processes use over --idle-s
seconds in which nothing changes, from /proc/PID/stat (utime + stime, in
clock ticks) and, finer, /proc/PID/task/*/schedstat (run time in ns).

Change latency: --switches switches between two windows (xdotool
windowactivate), --spacing-ms apart. The X server's announcement of each
switch is timed as the moment `xprop -root -spy _NET_ACTIVE_WINDOW` (an X
client of its own, started first) prints it; each watcher's latency is the
time from that line to the watcher's first line naming the new window. All
times are this process's monotonic clock, as each line is read.

usage: change_bench.py --foveal FOVEAL --windows ID,ID [--xwin DIR]
                       [--idle-s S] [--switches N] [--spacing-ms MS]
"""

import argparse
import json
import os
import select
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
TICK_MS = 1000 / os.sysconf("SC_CLK_TCK")


def stat_ms(pid):
    """utime + stime of a process, in ms, from /proc/PID/stat."""
    with open("/proc/%d/stat" % pid) as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) * TICK_MS


def run_ns(pid):
    """The run time of every thread of a process, in ns."""
    total = 0
    for task in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/schedstat" % (pid, task)) as schedstat:
                total += int(schedstat.read().split()[0])
        except OSError:
            pass
    return total


class Lines:
    """A child that writes lines; each is kept with the time it was read."""

    def __init__(self, argv, stderr=subprocess.DEVNULL):
        self.process = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=stderr, text=True, bufsize=1)
        self.buffer = ""
        self.lines = []

    def fileno(self):
        return self.process.stdout.fileno()

    def take(self):
        data = os.read(self.fileno(), 65536).decode()
        self.buffer += data
        now = time.monotonic()
        while "\n" in self.buffer:
            line, self.buffer = self.buffer.split("\n", 1)
            self.lines.append((now, line))
        return bool(data)

    def write(self, line):
        self.process.stdin.write(line + "\n")
        self.process.stdin.flush()


def pump(children, until):
    """Reads what the children write until the monotonic time `until`,
    calling each child's `after` (when it has one) on every line."""
    while True:
        left = until - time.monotonic()
        if left <= 0:
            return
        ready, _, _ = select.select(children, [], [], left)
        for child in ready:
            seen = len(child.lines)
            child.take()
            for at, line in child.lines[seen:]:
                if hasattr(child, "after"):
                    child.after(at, line)


class WaitingFoveal(Lines):
    """foveal asked with waits back to back, each from the last reply."""

    def __init__(self, foveal, wait_ms):
        super().__init__([foveal])
        self.wait_ms = wait_ms
        self.write("{}")

    def after(self, _at, line):
        self.write(json.dumps({"waitForChange": json.loads(line), "waitMs": self.wait_ms}))


class PolledFoveal(Lines):
    """foveal asked once a second, as activity trackers ask."""

    def __init__(self, foveal):
        super().__init__([foveal])
        self.next = time.monotonic()

    def tick(self):
        if time.monotonic() >= self.next:
            self.write("{}")
            self.next += 1.0


def x_window_of(line):
    """The window a watcher's line names, as the X server's decimal id."""
    try:
        reply = json.loads(line)
    except ValueError:
        return None
    window = reply.get("windowId", reply.get("window"))
    return int(window) if window is not None else None


def latencies(announcements, child):
    """For each announcement (time, window): the ms to the child's first line
    naming that window, or None when it never did before the next one."""
    result = []
    for i, (at, window) in enumerate(announcements):
        end = announcements[i + 1][0] if i + 1 < len(announcements) else float("inf")
        named = [seen for seen, line in child.lines if at <= seen < end and x_window_of(line) == window]
        result.append((named[0] - at) * 1000 if named else None)
    return result


def figures(values):
    found = sorted(value for value in values if value is not None)
    if not found:
        return "never"
    p99 = found[min(len(found) - 1, int(round(0.99 * (len(found) - 1))))]
    return "median %.2f ms, p99 %.2f ms, max %.2f ms (%d of %d seen)" % (
        statistics.median(found), p99, found[-1], len(found), len(values))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--foveal", required=True)
    parser.add_argument("--windows", required=True, help="two X window ids to switch between, comma-separated")
    parser.add_argument("--xwin", help="the folder x-win was installed into")
    parser.add_argument("--idle-s", type=float, default=60)
    parser.add_argument("--switches", type=int, default=40)
    parser.add_argument("--spacing-ms", type=float, default=1500)
    options = parser.parse_args()
    windows = [int(window, 0) for window in options.windows.split(",")]

    spy = Lines(["xprop", "-root", "-spy", "_NET_ACTIVE_WINDOW"])
    waiting = WaitingFoveal(options.foveal, 60000)
    polled = PolledFoveal(options.foveal)
    watchers = [("foveal waiting for a change", waiting), ("foveal asked every second", polled)]
    if options.xwin:
        xwin = Lines(["node", os.path.join(HERE, "peers", "xwin_watch_peer.js"), options.xwin])
        watchers.append(("x-win 3.4 subscribeActiveWindow()", xwin))
    children = [spy] + [child for _, child in watchers]
    # Everyone settles on the window in front first.
    pump(children, time.monotonic() + 3)

    # Idle: nothing changes; the polled foveal keeps asking as it would.
    before = {name: (stat_ms(child.process.pid), run_ns(child.process.pid)) for name, child in watchers}
    end = time.monotonic() + options.idle_s
    while time.monotonic() < end:
        polled.tick()
        pump(children, min(end, polled.next))
    print("## Idle: %.0f s with nothing changing" % options.idle_s)
    print()
    print("| watcher | processor time, /proc/PID/stat | run time, schedstat |")
    print("|---|---:|---:|")
    for name, child in watchers:
        ticks, ns = before[name]
        print("| %s | %.0f ms | %.3f ms |" % (name, stat_ms(child.process.pid) - ticks,
                                              (run_ns(child.process.pid) - ns) / 1e6))
    print()

    # Switches.
    announced_from = len(spy.lines)
    for i in range(options.switches):
        subprocess.run(["xdotool", "windowactivate", str(windows[i % 2])], check=False)
        end = time.monotonic() + options.spacing_ms / 1000
        while time.monotonic() < end:
            polled.tick()
            pump(children, min(end, polled.next))
    announcements = []
    for at, line in spy.lines[announced_from:]:
        window = int(line.split("#")[-1].split(",")[0].strip(), 16) if "#" in line else None
        if window in windows and (not announcements or announcements[-1][1] != window):
            announcements.append((at, window))
    print("## Change latency: %d switches, %.0f ms apart (%d announced by the X server)"
          % (options.switches, options.spacing_ms, len(announcements)))
    print()
    print("| watcher | from the X server's announcement to the watcher's line |")
    print("|---|---|")
    for name, child in watchers:
        print("| %s | %s |" % (name, figures(latencies(announcements, child))))
    for child in children:
        child.process.kill()
        child.process.wait()
    return 0


if __name__ == "__main__":
    sys.exit(main())
