#!/usr/bin/python3
"""The cost of a request with GNOME Text Editor in front, for two foveal
builds side by side in one run (before and after the compositor named the
window in front): cold requests (one every 200 ms, the builds interleaved)
and a warm loop, for `{}`, `{"identityOnly":true}` and a content request.
A benchmark, never a test: every reply is checked to name the editor, so
that a fast wrong answer cannot pass as a figure.

usage: compositor_cost.py EDITOR_PID NAME=FOVEAL NAME=FOVEAL [--cold N] [--warm N]
"""

import argparse
import json
import statistics
import subprocess
import time

REQUESTS = {"{}": {}, "identity": {"identityOnly": True}, "content": {"contentApps": ["org.gnome.texteditor"]}}


class Foveal:
    def __init__(self, path):
        self.process = subprocess.Popen([path], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL, text=True, bufsize=1)

    def ask(self, request):
        started = time.perf_counter()
        self.process.stdin.write(json.dumps(request) + "\n")
        self.process.stdin.flush()
        reply = json.loads(self.process.stdout.readline())
        return (time.perf_counter() - started) * 1000, reply


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("editor_pid", type=int)
    parser.add_argument("builds", nargs=2)
    parser.add_argument("--cold", type=int, default=40)
    parser.add_argument("--warm", type=int, default=300)
    arguments = parser.parse_args()
    builds = [build.split("=", 1) for build in arguments.builds]
    foveals = {name: Foveal(path) for name, path in builds}
    for foveal in foveals.values():
        foveal.ask({})  # started and warmed up
    results = {}
    for kind, request in REQUESTS.items():
        for mode, count, pause in (("cold", arguments.cold, 0.2), ("warm", arguments.warm, 0.0)):
            times = {name: [] for name in foveals}
            right = {name: 0 for name in foveals}
            for _ in range(count):
                for name, foveal in foveals.items():
                    duration, reply = foveal.ask(request)
                    times[name].append(duration)
                    right[name] += reply.get("pid") == arguments.editor_pid and (
                        kind != "content" or reply.get("content", {}).get("status") == "captured")
                    if pause:
                        time.sleep(pause)
            for name in foveals:
                results[(kind, mode, name)] = (statistics.median(times[name]), right[name], count)
    names = [name for name, _ in builds]
    print("%-10s %-5s " % ("request", "mode") + "".join("%-26s" % name for name in names) + "ratio %s/%s" % (
        names[1], names[0]))
    for kind in REQUESTS:
        for mode in ("cold", "warm"):
            cells = [results[(kind, mode, name)] for name in names]
            print("%-10s %-5s " % (kind, mode) + "".join(
                "%7.2f ms (right %3d/%3d)  " % cell for cell in cells) + "%.2f" % (cells[1][0] / cells[0][0]))
    for foveal in foveals.values():
        foveal.process.stdin.close()
        foveal.process.wait()


if __name__ == "__main__":
    main()
