#!/usr/bin/python3
"""foveal beside the active-window approaches Linux programs use today, on
the X11 desktop scripts/bench-linux starts, or beside the Wayland
compositor's own answer on the headless desktop scripts/bench-wayland starts,
measured as a parent sees them.

Approaches: foveal's three request shapes ({"identityOnly":true}, {}, and the
capture request), each in a foveal process of its own; x-win's
activeWindow() in one Node process (bench/linux/peers/xwin_peer.js);
python-xlib in one Python process (bench/linux/peers/xlib_peer.py); and
xprop, two processes per query. With --compositor sway|gnome|kwin, on Wayland,
the compositor's own answer in one Python process
(bench/linux/peers/compositor_peer.py) takes the X11 approaches' place; with
--bus-round, the bus daemons' round trip that foveal's lock check makes at
every request is timed alone beside them (bench/linux/peers/bus_round_trip.py).
Every approach but xprop is one long-running process that answers a line
with a line.

Cold: one request every --spacing-ms, round-robin across the approaches (and
a slot that asks nothing, whose desktop processor time is the baseline), so
that every request starts after the machine has done other work, as a
parent asking on a timer sees it. Warm: --warm-samples requests back to back
per approach, one approach after the other.

Per call it measures the time from writing the request to reading the reply,
the processor time of the approach's own processes (from
/proc/PID/task/*/schedstat; for xprop, its children's resource usage), and
that of the whole desktop (the X server, the buses, the accessibility
registry, the window manager, the application) from the start of the call to
the start of the next slot. It checks every reply against the application
and title in front (--pid, --title) and reports every approach that returned
something else, with an example.

With --before-foveal, a second foveal build (an earlier commit) answers the
same three shapes in the same run, its calls interleaved with the others, so
that a change is measured before and after under one and the same load.

usage: compare.py --foveal FOVEAL --pid PID --title TITLE [--xwin DIR]
                  [--compositor sway|gnome|kwin] [--bus-round]
                  [--before-foveal FOVEAL [--before-label TEXT]]
                  [--content-text TEXT] [--desktop-pid PID]... [--runtime DIR]
                  [--samples N] [--warm-samples N] [--spacing-ms MS] [--label TEXT]
"""

import argparse
import glob
import json
import os
import select
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
TIMEOUT = 5.0  # seconds: a reply later than this is a hang, and ends the run
# The compositor's own answer: what the tables call it, and for short.
COMPOSITOR_ANSWERS = {
    "sway": ("sway's IPC `GET_TREE`", "sway"),
    "gnome": ("GNOME Shell's `FocusedWindow()` (foveal's extension)", "GNOME Shell"),
    "kwin": ("KWin: a loaded script's report after `isScriptLoaded`", "KWin"),
}


def task_cpu_ns(pid):
    """Processor time of every thread of pid, in nanoseconds."""
    total = 0
    for path in glob.glob("/proc/%d/task/*/schedstat" % pid):
        try:
            with open(path) as file:
                total += int(file.read().split()[0])
        except (OSError, ValueError, IndexError):
            pass
    return total


def memory_kib(pid):
    values = {}
    try:
        with open("/proc/%d/status" % pid) as file:
            for line in file:
                key, _, rest = line.partition(":")
                if key in ("VmRSS", "VmHWM"):
                    values[key] = int(rest.split()[0])
    except OSError:
        pass
    return values


class LineServer:
    """A long-running process that answers each line with one line."""

    def __init__(self, argv, request="\n", env=None):
        self.request = request
        self.process = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL, env=env)
        self.buffer = b""

    def pids(self):
        return [self.process.pid]

    def ask(self):
        os.write(self.process.stdin.fileno(), self.request.encode())
        while b"\n" not in self.buffer:
            ready, _, _ = select.select([self.process.stdout], [], [], TIMEOUT)
            if not ready:
                raise SystemExit("no reply within %g s from %r" % (TIMEOUT, self.process.args))
            chunk = os.read(self.process.stdout.fileno(), 65536)
            if not chunk:
                raise SystemExit("%r ended" % (self.process.args,))
            self.buffer += chunk
        line, _, self.buffer = self.buffer.partition(b"\n")
        return line.decode("utf-8", "replace")

    def own_cpu_ns(self):
        return task_cpu_ns(self.process.pid)

    def close(self):
        self.process.stdin.close()
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


class Xprop:
    """The shell's way: xprop on the root window, then on the window it names."""

    def __init__(self):
        self.children_ns = 0

    def pids(self):
        return []

    def run(self, argv):
        process = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        output = process.stdout.read()
        _, status, usage = os.wait4(process.pid, 0)
        process.returncode = status
        self.children_ns += int((usage.ru_utime + usage.ru_stime) * 1e9)
        return output.decode("utf-8", "replace")

    def ask(self):
        root = self.run(["xprop", "-root", "_NET_ACTIVE_WINDOW"])
        window = root.strip().rsplit(" ", 1)[-1]
        if not window.startswith("0x"):
            return json.dumps({"error": root.strip()})
        props = self.run(["xprop", "-id", window, "_NET_WM_NAME", "WM_CLASS", "_NET_WM_PID"])
        reply = {"window": int(window, 16)}
        for line in props.splitlines():
            key, _, value = line.partition(" = ")
            key = key.split("(")[0].strip()
            if key == "_NET_WM_NAME":
                reply["title"] = json.loads(value) if value.startswith('"') else None
            elif key == "WM_CLASS":
                reply["name"] = json.loads("[" + value + "]")[-1]
            elif key == "_NET_WM_PID":
                reply["pid"] = int(value)
        return json.dumps(reply, ensure_ascii=False)

    def own_cpu_ns(self):
        return self.children_ns

    def close(self):
        pass


class Nothing:
    """The baseline slot: no request; the desktop's own processor time."""

    def pids(self):
        return []

    def ask(self):
        return ""

    def own_cpu_ns(self):
        return 0

    def close(self):
        pass


def desktop_pids(runtime, extra, exclude):
    """Processes of the desktop: those given, and every process whose
    environment names its runtime folder (the buses and what they started)."""
    found = set(extra)
    needle = ("XDG_RUNTIME_DIR=%s" % runtime).encode() if runtime else None
    for path in glob.glob("/proc/[0-9]*/environ"):
        pid = int(path.split("/")[2])
        if needle is None or pid in exclude:
            continue
        try:
            with open(path, "rb") as file:
                if needle in file.read().split(b"\0"):
                    found.add(pid)
        except OSError:
            pass
    return sorted(found - set(exclude))


def desktop_cpu_ns(pids):
    return sum(task_cpu_ns(pid) for pid in pids)


class Approach:
    def __init__(self, name, runner, check, ready=None, reference=None):
        self.name, self.runner, self.check = name, runner, check
        # The short name of the peer every approach's median is given as a
        # multiple of, when this is that peer.
        self.reference = reference
        # Peers are ready once they name the process in front: what else
        # they get wrong is what the run reports.
        self.ready = ready or check
        self.latencies, self.own, self.desktop = [], [], []
        self.mismatches, self.example = 0, None

    def record_reply(self, text):
        problem = self.check(text)
        if problem:
            self.mismatches += 1
            if self.example is None:
                self.example = "%s: %s" % (problem, text[:300])


def make_checks(options):
    def reply_of(text):
        try:
            return json.loads(text)
        except ValueError:
            return {}

    def same_window(text):
        reply = reply_of(text)
        if reply.get("pid") != options.pid:
            return "another process"
        if reply.get("title") != options.title:
            return "another title"
        return None

    def identity(text):
        reply = reply_of(text)
        if reply.get("pid") != options.pid or "appId" not in reply:
            return "another application"
        return None

    def capture(text):
        problem = same_window(text)
        if problem:
            return problem
        content = reply_of(text).get("content")
        if options.content_text is None:
            return None if content is None else "content where none may be read"
        if not content or content.get("status") != "captured" or content.get("body") != options.content_text:
            return "text not captured"
        return None

    def same_process(text):
        return None if reply_of(text).get("pid") == options.pid else "another process"

    return same_window, identity, capture, same_process


def percentile(values, fraction):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(fraction * (len(ordered) - 1))))]


def run_cold(approaches, pids, samples, spacing):
    slot = spacing / 1000.0
    next_slot = time.monotonic()
    for _ in range(samples):
        for approach in approaches:
            now = time.monotonic()
            if next_slot > now:
                time.sleep(next_slot - now)
            own_before = approach.runner.own_cpu_ns()
            desktop_before = desktop_cpu_ns(pids)
            started = time.perf_counter()
            text = approach.runner.ask()
            elapsed = time.perf_counter() - started
            next_slot = max(next_slot + slot, time.monotonic())
            # What the call set going on the desktop runs until the next slot.
            time.sleep(max(0.0, next_slot - time.monotonic() - 0.002))
            approach.own.append(approach.runner.own_cpu_ns() - own_before)
            approach.desktop.append(desktop_cpu_ns(pids) - desktop_before)
            if not isinstance(approach.runner, Nothing):
                approach.latencies.append(elapsed)
                approach.record_reply(text)


def run_warm(approaches, samples):
    for approach in approaches:
        if isinstance(approach.runner, Nothing):
            continue
        own_before = approach.runner.own_cpu_ns()
        for _ in range(samples):
            started = time.perf_counter()
            text = approach.runner.ask()
            approach.latencies.append(time.perf_counter() - started)
            approach.record_reply(text)
        approach.own.append((approach.runner.own_cpu_ns() - own_before) / samples)


def ms(seconds):
    return "%.2f" % (seconds * 1000)


def ratio_column(approaches):
    """The header of the column of medians as multiples of the reference
    peer's, and a function giving each approach's cell; none without one."""
    reference = next((a for a in approaches if a.reference), None)
    if reference is None:
        return "", lambda approach: ""
    base = statistics.median(reference.latencies)
    return (" × %s |" % reference.reference,
            lambda approach: " %.2f× |" % (statistics.median(approach.latencies) / base))


def report_cold(approaches, label, baseline):
    print("Cold, interleaved, %s in front (%d calls each):" % (label, len(approaches[0].latencies)))
    print()
    header, ratio = ratio_column(approaches)
    print("| approach | median | p90 | p99 |%s own CPU per call | desktop CPU per call (over the idle slot) "
          "| VmRSS / VmHWM KiB | replies not naming the window in front |" % header)
    print("|---|---:|---:|---:|%s---:|---:|---:|---|" % ("---:|" if header else ""))
    for approach in approaches:
        if isinstance(approach.runner, Nothing):
            continue
        memory = [memory_kib(pid) for pid in approach.runner.pids()]
        rss = " + ".join("%d / %d" % (m.get("VmRSS", 0), m.get("VmHWM", 0)) for m in memory) or "(new processes)"
        mismatch = "none" if not approach.mismatches else "%d: %s" % (approach.mismatches, approach.example)
        print("| %s | %s | %s | %s |%s %.3f | %.3f (%+.3f) | %s | %s |" % (
            approach.name, ms(statistics.median(approach.latencies)), ms(percentile(approach.latencies, 0.9)),
            ms(percentile(approach.latencies, 0.99)), ratio(approach), statistics.mean(approach.own) / 1e6,
            statistics.mean(approach.desktop) / 1e6, (statistics.mean(approach.desktop) - baseline) / 1e6, rss,
            mismatch))
    print()
    print("Desktop CPU per idle slot (nothing asked): %.3f ms" % (baseline / 1e6))
    print()


def report_warm(approaches, label):
    print("Warm, back to back, %s in front (%d calls each):" % (label, len(approaches[0].latencies)))
    print()
    header, ratio = ratio_column(approaches)
    print("| approach | median | p90 | p99 |%s own CPU per call | replies not naming the window in front |" % header)
    print("|---|---:|---:|---:|%s---:|---|" % ("---:|" if header else ""))
    for approach in approaches:
        mismatch = "none" if not approach.mismatches else "%d: %s" % (approach.mismatches, approach.example)
        print("| %s | %s | %s | %s |%s %.3f | %s |" % (
            approach.name, ms(statistics.median(approach.latencies)), ms(percentile(approach.latencies, 0.9)),
            ms(percentile(approach.latencies, 0.99)), ratio(approach), approach.own[0] / 1e6, mismatch))
    print()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--foveal", required=True)
    parser.add_argument("--before-foveal", help="an earlier foveal build, measured beside --foveal in the same run")
    parser.add_argument("--before-label", default="before", help="what the tables call the earlier build")
    parser.add_argument("--xwin", help="the folder x-win was installed into")
    parser.add_argument("--compositor", choices=("sway", "gnome", "kwin"),
                        help="on Wayland: the compositor whose own answer takes the X11 approaches' place")
    parser.add_argument("--bus-round", action="store_true",
                        help="time the lock check's round trip to the bus daemons alone too")
    parser.add_argument("--pid", type=int, required=True)
    parser.add_argument("--title", required=True)
    parser.add_argument("--content-text", help="the text the capture request must capture")
    parser.add_argument("--content-app", default="org.gnome.texteditor")
    parser.add_argument("--desktop-pid", type=int, action="append", default=[])
    parser.add_argument("--exclude-pid", type=int, action="append", default=[],
                        help="a process of the desktop's folder that is not the desktop (the caller's own foveal)")
    parser.add_argument("--runtime")
    parser.add_argument("--samples", type=int, default=400)
    parser.add_argument("--warm-samples", type=int, default=1000)
    parser.add_argument("--spacing-ms", type=float, default=100)
    parser.add_argument("--label", default="the application")
    options = parser.parse_args()

    same_window, identity, capture, same_process = make_checks(options)

    def bus_answered(text):
        return None if "buses" in text else "no answer from the bus daemons"
    capture_request = json.dumps({"contentApps": [options.content_app]}, separators=(",", ":"))
    def foveal_makers(foveal, label):
        return [
            ("%s `{\"identityOnly\":true}`" % label, lambda: LineServer([foveal], '{"identityOnly":true}\n'),
             identity),
            ("%s `{}`" % label, lambda: LineServer([foveal], "{}\n"), same_window),
            ("%s capture `%s`" % (label, capture_request), lambda: LineServer([foveal], capture_request + "\n"),
             capture),
        ]

    makers = foveal_makers(options.foveal, "foveal")
    if options.before_foveal:
        makers += foveal_makers(options.before_foveal, "foveal (%s)" % options.before_label)
    if options.xwin:
        makers.append(("x-win 3.4 `activeWindow()` (Node %s)" % subprocess.run(
            ["node", "--version"], stdout=subprocess.PIPE, text=True).stdout.strip(),
            lambda: LineServer(["node", os.path.join(HERE, "peers", "xwin_peer.js"), options.xwin]), same_window,
            same_process, "x-win"))
    if options.compositor:
        name, short = COMPOSITOR_ANSWERS[options.compositor]
        makers.append(("%s, one process" % name,
                       lambda: LineServer(["/usr/bin/python3", os.path.join(HERE, "peers", "compositor_peer.py"),
                                           options.compositor]), same_window, same_process, short))
    if options.bus_round:
        makers.append(("the lock check's round trip alone (`GetId` to the bus daemons), one process",
                       lambda: LineServer(["/usr/bin/python3", os.path.join(HERE, "peers", "bus_round_trip.py")]),
                       bus_answered))
    if not options.compositor:
        makers += [
            ("python-xlib, one process", lambda: LineServer(["/usr/bin/python3", os.path.join(HERE, "peers",
                                                                                          "xlib_peer.py")]),
             same_window, same_process),
            ("xprop, two processes", Xprop, same_window, same_process),
        ]

    for mode in ("cold", "warm"):
        approaches = [Approach(name, make(), *checks) for name, make, *checks in makers]
        # Started, and asked until it gives the reply it is meant to time
        # (foveal may need a few requests to find the focus of a window it
        # has only just seen), before anything is measured: the cost of a
        # first request is not what this measures.
        for approach in approaches:
            for attempt in range(200):
                text = approach.runner.ask()
                if attempt >= 4 and not approach.ready(text):
                    break
                time.sleep(0.02)
            else:
                print("%s never gave the reply it is meant to time; last: %s (%s)" % (
                    approach.name, text[:300], approach.check(text)))
        if mode == "cold":
            approaches.append(Approach("nothing", Nothing(), lambda text: None))
            own = [pid for approach in approaches for pid in approach.runner.pids()]
            pids = desktop_pids(options.runtime, options.desktop_pid, own + options.exclude_pid + [os.getpid()])
            run_cold(approaches, pids, options.samples, options.spacing_ms)
            baseline = statistics.mean(approaches[-1].desktop)
            print("Desktop processes measured: %s" % ", ".join(
                "%d (%s)" % (pid, open("/proc/%d/comm" % pid).read().strip()) for pid in pids
                if os.path.exists("/proc/%d" % pid)))
            print()
            report_cold(approaches, options.label, baseline)
        else:
            run_warm(approaches, options.warm_samples)
            report_warm(approaches, options.label)
        for approach in approaches:
            approach.runner.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
