#!/usr/bin/python3
"""foveal's memory in two hard cases on the X11 desktop scripts/bench-linux
starts:

- an event flood: the GTK 3 fixture editor (tests/linux/fixtures/notes_app.py,
  under GNOME Text Editor's id), in front, moves its caret and its focus --events times
  while foveal waits between two requests (every move is accessibility
  events foveal has asked for or the bus passes on);
- capture of a large document: GNOME Text Editor opens a file of
  --megabytes MB, and foveal answers capture requests (a reply carries at most
  12288 bytes of it).

For each it prints foveal's resident size (VmRSS) and peak (VmHWM) before,
after the first request that follows, and after ten more; with the
accessibility bus daemon's beside them for the flood. Each case checks the
reply it measures (a refused capture would use no memory and mean nothing).

usage: memory_cases.py FOVEAL FIXTURE_IN FIXTURE_OUT DOCUMENT_FOLDER
                       [--events N] [--megabytes N] [--wait-seconds N]

--events 0 leaves the flood out. --wait-seconds bounds the wait for the
first capture of the large document (GNOME Text Editor loads and lays out
the whole file first: 150 s and more for 50 MB on a loaded machine).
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

from process_memory import memory

CONTENT = {"contentApps": ["org.gnome.texteditor"]}


class Fixture:
    def __init__(self, commands, answers):
        self.commands = os.open(commands, os.O_RDWR)
        self.answers = os.fdopen(os.open(answers, os.O_RDWR), "r", encoding="utf-8")

    def send(self, line, seconds=600):
        os.write(self.commands, (line + "\n").encode())
        ready, _, _ = select.select([self.answers], [], [], seconds)
        if not ready:
            raise SystemExit("the fixture did not answer %r within %d s" % (line, seconds))
        answer = self.answers.readline().strip()
        if answer != "ok":
            raise SystemExit("the fixture answered %r to %r" % (answer, line))


class Foveal:
    def __init__(self, path):
        self.process = subprocess.Popen([path], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL, text=True, bufsize=1)

    def ask(self, request):
        self.process.stdin.write(json.dumps(request) + "\n")
        self.process.stdin.flush()
        ready, _, _ = select.select([self.process.stdout], [], [], 30)
        if not ready:
            raise SystemExit("foveal gave no reply within 30 s")
        return json.loads(self.process.stdout.readline())

    def memory(self):
        return memory(self.process.pid)

    def close(self):
        self.process.stdin.close()
        self.process.wait(timeout=10)


def accessibility_bus_pid():
    """This desktop's accessibility bus daemon: the dbus-daemon that an
    at-spi-bus-launcher of this desktop's runtime folder started (other
    desktops may run on the machine at the same time)."""
    needle = ("XDG_RUNTIME_DIR=%s" % os.environ.get("XDG_RUNTIME_DIR", "")).encode()
    for path in glob.glob("/proc/[0-9]*/stat"):
        try:
            with open(path) as file:
                fields = file.read().rsplit(")", 1)[1].split()
            parent = int(fields[1])
            with open("/proc/%d/comm" % parent) as file:
                if file.read().strip() != "at-spi-bus-laun":
                    continue
            with open("/proc/%d/environ" % parent, "rb") as file:
                if needle not in file.read().split(b"\0"):
                    continue
            return int(path.split("/")[2])
        except (OSError, ValueError, IndexError):
            continue
    return None


def row(name, values):
    return "| %s | %d | %d |" % (name, values["VmRSS"], values["VmHWM"])


def settled_capture(foveal, seconds=10):
    """The first captured reply, asking every 50 ms for at most `seconds`:
    a toolkit that has just taken in a large text answers nothing until it
    has laid it out."""
    deadline = time.monotonic() + seconds
    reply = foveal.ask(CONTENT)
    while reply.get("content", {}).get("status") != "captured" and time.monotonic() < deadline:
        time.sleep(0.05)
        reply = foveal.ask(CONTENT)
    return reply


def event_flood(foveal_path, fixture, events):
    foveal = Foveal(foveal_path)
    reply = settled_capture(foveal)
    if reply.get("content", {}).get("status") != "captured":
        raise SystemExit("flood: the fixture's text is not captured: %r" % reply)
    bus = accessibility_bus_pid()
    rows = [row("foveal before the flood", foveal.memory())]
    bus_before = memory(bus) if bus else None
    started = time.monotonic()
    fixture.send("flood %d" % events)
    flood_seconds = time.monotonic() - started
    rows.append(row("foveal after the flood, before its next request", foveal.memory()))
    reply = foveal.ask(CONTENT)
    ok = reply.get("content", {}).get("status") == "captured"
    rows.append(row("foveal after the first request after it", foveal.memory()))
    for _ in range(10):
        foveal.ask(CONTENT)
    rows.append(row("foveal after ten more", foveal.memory()))
    if bus:
        rows.append(row("accessibility bus daemon before the flood", bus_before))
        rows.append(row("accessibility bus daemon after it", memory(bus)))
    foveal.close()
    print("Event flood: %d caret moves with the focus going back and forth, in %.1f s, between two "
          "requests%s:" % (events, flood_seconds, "" if ok else " (the reply after it was NOT a capture: %r)" % reply))
    print()
    print("| | VmRSS KiB | VmHWM KiB |")
    print("|---|---:|---:|")
    print("\n".join(rows))
    print()


def large_document(foveal_path, folder, megabytes, wait_seconds):
    """GNOME Text Editor, the one application whose text foveal reads,
    opens the document; foveal's capture carries at most 12288 bytes of
    it."""
    path = os.path.join(folder, "large.txt")
    line = "foveal large document line ünïcode 0123456789 abcdefghijklmnopqrstuvwxyz\n"
    with open(path, "w", encoding="utf-8") as file:
        file.write(line * (megabytes * 1024 * 1024 // len(line.encode())))
    size = os.path.getsize(path)
    foveal = Foveal(foveal_path)
    foveal.ask({"identityOnly": True})
    rows = [row("foveal before the document", foveal.memory())]
    environment = dict(os.environ, GSK_RENDERER="cairo")
    # The editor under its own installed entry: an entry of the desktop's
    # folder under its id (the fixture's) would hide it, and foveal reads
    # the text only of a process that runs the program its entry names.
    entry = os.path.join(os.environ.get("XDG_DATA_HOME", "/nonexistent"), "applications", "org.gnome.TextEditor.desktop")
    hidden = entry + ".aside"
    if os.path.exists(entry):
        os.rename(entry, hidden)
    with open(os.path.join(folder, "text-editor.log"), "w") as log:
        editor = subprocess.Popen(["gnome-text-editor", "--standalone", path], env=environment,
                                  stdin=subprocess.DEVNULL, stdout=log, stderr=log)
    try:
        started = time.monotonic()
        deadline = started + wait_seconds
        reply = foveal.ask(CONTENT)
        while time.monotonic() < deadline and not (
                reply.get("pid") == editor.pid and reply.get("content", {}).get("status") == "captured"):
            time.sleep(0.1)
            reply = foveal.ask(CONTENT)
        waited = time.monotonic() - started
        content = reply.get("content", {})
        ok = reply.get("pid") == editor.pid and content.get("status") == "captured" \
            and content.get("truncated") is True and len(content.get("body", "").encode()) <= 12288
        rows.append(row("foveal after the %s" % ("first capture" if ok else "last request"), foveal.memory()))
        # What a capture of the document costs once the editor has it.
        durations, captures = [], 0
        for _ in range(10):
            asked = time.perf_counter()
            again = foveal.ask(CONTENT)
            durations.append((time.perf_counter() - asked) * 1000)
            captures += again.get("content", {}).get("status") == "captured"
        rows.append(row("foveal after ten more", foveal.memory()))
    finally:
        editor.terminate()
        editor.wait(timeout=30)
        foveal.close()
        os.remove(path)
        if os.path.exists(hidden):
            os.rename(hidden, entry)
    print("GNOME Text Editor with a document of %.1f MB (%s, %.1f s after it was started):" % (
        size / 1e6, "a truncated capture, %d bytes of body" % len(content.get("body", "").encode()) if ok
        else "NOT a truncated capture within %d s; the last reply: %s" % (
            wait_seconds, json.dumps(reply, ensure_ascii=False)[:300]),
        waited))
    print()
    print("The ten captures after the first: median %.2f ms, max %.2f ms, %d of 10 captured." % (
        statistics.median(durations), max(durations), captures))
    print()
    print("| | VmRSS KiB | VmHWM KiB |")
    print("|---|---:|---:|")
    print("\n".join(rows))
    print()
    return ok


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("foveal")
    parser.add_argument("fixture_in")
    parser.add_argument("fixture_out")
    parser.add_argument("folder")
    parser.add_argument("--events", type=int, default=20000)
    parser.add_argument("--megabytes", type=int, default=50)
    parser.add_argument("--wait-seconds", type=int, default=420)
    options = parser.parse_args()
    if options.events > 0:
        event_flood(options.foveal, Fixture(options.fixture_in, options.fixture_out), options.events)
    return 0 if large_document(options.foveal, options.folder, options.megabytes, options.wait_seconds) else 1


if __name__ == "__main__":
    sys.exit(main())
