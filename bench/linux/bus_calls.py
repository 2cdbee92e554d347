#!/usr/bin/env python3
"""Counts the calls and rounds of calls each foveal makes on the accessibility
bus per request, watching the bus with dbus-monitor.

    bus_calls.py A11Y_ADDRESS FOVEAL [FOVEAL...] [--requests N] [--warm N] [--first N]

Each foveal is started in turn, asked `--warm` times so that its start-up
reads are done, then `--requests` times while the monitor watches, for each
request shape ("steady"). Then `--first` fresh foveals for each shape are
each asked once, one second after they started (their start-up reads done),
and only what that first request asked is counted ("first").

A round is a run of calls that foveal sent before the first reply among them
came back: calls sent together are one round however many there are. The
application answers one call after another, so both figures matter: calls
for the application's work, rounds for the waiting.
"""

import argparse
import collections
import os
import pty
import subprocess
import sys
import threading
import time

SHAPES = [
    ("{}", "{}"),
    ("capture", '{"contentApps":["org.gnome.texteditor"]}'),
]


class Monitor:
    """dbus-monitor --profile on the bus, on a terminal so that it writes each
    line as it goes (into a pipe it keeps them until it exits, and loses them
    when it is ended)."""

    def __init__(self, address):
        master, slave = pty.openpty()
        self.process = subprocess.Popen(["dbus-monitor", "--profile", "--address", address], stdout=slave)
        os.close(slave)
        self.master = master
        self.chunks = []
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        while True:
            try:
                data = os.read(self.master, 65536)
            except OSError:
                return
            if not data:
                return
            self.chunks.append(data)

    def lines(self):
        # Not SIGINT: a command started in the background of a script
        # ignores it.
        self.process.terminate()
        self.process.wait(timeout=10)
        self.reader.join(timeout=2)
        os.close(self.master)
        return b"".join(self.chunks).decode(errors="replace").replace("\r", "").splitlines()


def tally(lines, caller=None, since=None):
    """A caller's calls by member, and its rounds: by default the busiest
    caller's; with `since` (a time as dbus-monitor writes it) only what it
    sent from then on."""
    fields = [line.split("\t") for line in lines]
    if since is not None:
        fields = [f for f in fields if len(f) >= 2 and _time(f[1]) >= since]
    callers = collections.Counter(f[3] for f in fields if f[0] == "mc" and len(f) >= 8)
    if caller is None:
        if not callers:
            return None, collections.Counter(), 0
        caller = callers.most_common(1)[0][0]
    members = collections.Counter(f[7] for f in fields if f[0] == "mc" and len(f) >= 8 and f[3] == caller)
    rounds, sending = 0, False
    for f in fields:
        if f[0] == "mc" and len(f) >= 8 and f[3] == caller:
            rounds += 0 if sending else 1
            sending = True
        elif f[0] in ("mr", "err") and len(f) >= 5 and f[4] == caller:
            sending = False
    return caller, members, rounds


def _time(text):
    try:
        return float(text)
    except ValueError:
        return -1.0


def measure_first(foveal, address, line, times):
    """Calls and rounds of the first request of `times` fresh foveals, all
    watched by one monitor; each foveal is told apart by its connection."""
    monitor = Monitor(address)
    time.sleep(1.0)  # the monitor is in place
    asked = []  # (time the line was written, time the foveal had ended, reply)
    try:
        for _ in range(times):
            child = subprocess.Popen([foveal], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
            try:
                time.sleep(1.0)  # its start-up reads are done
                start = time.time()
                child.stdin.write(line + "\n")
                child.stdin.flush()
                reply = child.stdout.readline()
            finally:
                child.stdin.close()
                child.wait(timeout=10)
            asked.append((start, time.time(), reply))
            time.sleep(0.3)
    finally:
        time.sleep(1.0)  # the last replies have passed it
        lines = monitor.lines()
    members = collections.Counter()
    rounds = 0
    for start, end, _ in asked:
        window = [l for l in lines if len(l.split("\t")) >= 2 and _time(l.split("\t")[1]) < end]
        _, found, counted = tally(window, since=start)
        members.update(found)
        rounds += counted
    return [reply for _, _, reply in asked], members, rounds


def measure(foveal, address, line, warm, requests):
    child = subprocess.Popen([foveal], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)

    def ask():
        child.stdin.write(line + "\n")
        child.stdin.flush()
        return child.stdout.readline()

    try:
        for _ in range(warm):
            ask()
        monitor = Monitor(address)
        time.sleep(1.0)  # the monitor is in place
        replies = [ask() for _ in range(requests)]
        time.sleep(1.0)  # the last replies have passed it
        caller, members, rounds = tally(monitor.lines())
    finally:
        child.stdin.close()
        child.wait(timeout=10)
    return replies, members, rounds


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("address")
    parser.add_argument("foveals", nargs="+")
    parser.add_argument("--requests", type=int, default=100)
    parser.add_argument("--warm", type=int, default=30)
    parser.add_argument("--first", type=int, default=5)
    options = parser.parse_args()
    print(f"{'foveal':40} {'request':8} {'when':6} {'calls':>6} {'rounds':>6}  calls by member")
    for foveal in options.foveals:
        runs = [("steady", shape, line) for shape, line in SHAPES]
        if options.first > 0:
            runs += [("first", shape, line) for shape, line in SHAPES]
        for when, shape, line in runs:
            if when == "steady":
                replies, members, rounds = measure(foveal, options.address, line, options.warm, options.requests)
                n = options.requests
            else:
                replies, members, rounds = measure_first(foveal, options.address, line, options.first)
                n = options.first
            calls = sum(members.values())
            by_member = ", ".join(f"{m} {c / n:g}" for m, c in members.most_common())
            print(f"{foveal:40} {shape:8} {when:6} {calls / n:6.2f} {rounds / n:6.2f}  {by_member}")
            named = sum('"appId"' in reply for reply in replies)
            captured = sum('"content"' in reply for reply in replies)
            if named < n or (shape == "capture" and captured < n):
                print(f"  only {named}/{n} replies named an application, {captured} carried content", file=sys.stderr)
                return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
