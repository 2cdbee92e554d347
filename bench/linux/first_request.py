#!/usr/bin/python3
"""Times foveal's first request after start and its steady requests on the
desktop it runs in (scripts/bench-first-request starts one), with GNOME Text
Editor in front and its text focused: the figures of bench/README.md's
"First request" table. A benchmark, never a test: it reports, it does not
judge. Every reply is checked to name the editor, and the content replies
to carry its text, so that a fast wrong answer cannot pass as a figure.

usage: first_request.py FOVEAL EDITOR_PID [--starts N] [--requests N]
"""

import argparse
import json
import statistics
import subprocess
import sys
import time

CONTENT = {"contentApps": ["org.gnome.texteditor"]}


def spawn(foveal):
    return subprocess.Popen([foveal], stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                            text=True, encoding="utf-8", bufsize=1)


def ask(process, request):
    started = time.perf_counter()
    process.stdin.write(json.dumps(request) + "\n")
    process.stdin.flush()
    line = process.stdout.readline()
    return (time.perf_counter() - started) * 1000, json.loads(line)


def summary(name, durations, right, total):
    durations = sorted(durations)
    print("%-44s median %7.2f ms  p95 %7.2f ms  max %7.2f ms  right %d/%d" % (
        name, statistics.median(durations), durations[max(0, int(len(durations) * 0.95) - 1)], durations[-1],
        right, total))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("foveal")
    parser.add_argument("editor_pid", type=int)
    parser.add_argument("--starts", type=int, default=20)
    parser.add_argument("--requests", type=int, default=300)
    arguments = parser.parse_args()

    def captured(reply):
        return reply.get("pid") == arguments.editor_pid and reply.get("content", {}).get("status") == "captured"

    # The first request of a foveal that has finished starting (its warm-up
    # is done before it reads a line), and of one asked at once.
    for name, pause in (("first request, content, after start", 1.0), ("start and first request, content", 0.0)):
        durations, right = [], 0
        for _ in range(arguments.starts):
            started = time.perf_counter()
            process = spawn(arguments.foveal)
            time.sleep(pause)
            duration, reply = ask(process, CONTENT)
            if pause == 0.0:
                duration = (time.perf_counter() - started) * 1000
            durations.append(duration)
            right += captured(reply)
            process.stdin.close()
            process.wait()
        summary(name, durations, right, arguments.starts)

    process = spawn(arguments.foveal)
    for name, request, good in (("steady {}", {}, lambda r: r.get("pid") == arguments.editor_pid
                                 and "windowId" in r), ("steady capture", CONTENT, captured)):
        for _ in range(20):
            ask(process, request)
        durations, right = [], 0
        for _ in range(arguments.requests):
            duration, reply = ask(process, request)
            durations.append(duration)
            right += good(reply)
        summary(name, durations, right, arguments.requests)
    process.stdin.close()
    process.wait()


if __name__ == "__main__":
    sys.exit(main())
