#!/usr/bin/python3
"""What a compositor source can make foveal hold, foveal beside an earlier
build in the same run, with no desktop at all: a stand-in compositor of the
bench's own is the peer of a Wayland socket (so foveal trusts its sources)
and serves, case by case,

- deep: sway's IPC socket, whose tree holds the focused window beside a
  branch nested a million containers deep;
- title: the same, the focused window titled with 8 MB;
- kwin: KWin's scripting on a private session bus, whose script reports a
  window with four 8 MB strings (desktop file name, class, caption, id).

For each build: the reply, the time of the first request and the median
of the next four, and foveal's resident size (VmRSS) and peak (VmHWM)
after them and again 10 s later.

usage: compositor_memory.py FOVEAL [FOVEAL_BEFORE] [--cases NAME...]
"""

import argparse
import json
import os
import socket
import statistics
import struct
import subprocess
import sys
import tempfile
import threading
import time

from process_memory import memory

MEGABYTES = 8


def window(pid, title="Stand-in window"):
    return {"type": "con", "id": 7, "pid": pid, "focused": True, "app_id": "org.foveal.StandIn", "name": title,
            "nodes": [], "floating_nodes": []}


def tree_deep(pid):
    deep = '{"nodes":[' * 1000000 + "]}" * 1000000
    return ('{"type":"root","id":1,"nodes":[%s,%s]}' % (json.dumps(window(pid)), deep)).encode()


def tree_titled(pid):
    return json.dumps({"type": "root", "id": 1, "nodes": [window(pid, "T" * (MEGABYTES * 1000 * 1000))]}).encode()


class StandIn:
    """The compositor: holds the Wayland socket (foveal only asks who its
    peer is) and, for the sway cases, answers i3 IPC with `tree`."""

    def __init__(self, folder, tree=None):
        self.wayland = self.listen(os.path.join(folder, "wayland-0"))
        threading.Thread(target=self.hold, args=(self.wayland,), daemon=True).start()
        if tree is not None:
            self.tree = tree
            self.ipc = self.listen(os.path.join(folder, "sway-ipc.sock"))
            threading.Thread(target=self.serve_ipc, daemon=True).start()

    @staticmethod
    def listen(path):
        server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        server.bind(path)
        server.listen(16)
        return server

    @staticmethod
    def hold(server):
        held = []
        while True:
            held.append(server.accept()[0])

    def serve_ipc(self):
        while True:
            client, _ = self.ipc.accept()
            threading.Thread(target=self.answer, args=(client,), daemon=True).start()

    def answer(self, client):
        buffer = b""
        while True:
            data = client.recv(65536)
            if not data:
                return
            buffer += data
            while len(buffer) >= 14 and len(buffer) >= 14 + struct.unpack("=I", buffer[6:10])[0]:
                length, kind = struct.unpack("=II", buffer[6:14])
                buffer = buffer[14 + length:]
                payload = self.tree if kind == 4 else b'{"success":true,"human_readable":"stand-in"}'
                client.sendall(b"i3-ipc" + struct.pack("=II", len(payload), kind) + payload)


def serve_kwin(address):
    """KWin's scripting on the private bus, in this (the compositor's)
    process: every script it runs reports a window of four 8 MB strings."""
    import dbus
    import dbus.lowlevel
    import dbus.mainloop.glib
    from gi.repository import GLib
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.bus.BusConnection(address)
    bus.request_name("org.kde.KWin")
    huge = "S" * (MEGABYTES * 1000 * 1000)
    loaded = {}

    def report(to):
        call = dbus.lowlevel.MethodCallMessage(to, "/org/foveal/KWinFocus", "org.foveal.KWinFocus", "FocusedWindow")
        call.append(dbus.Double(os.getpid()), huge, huge, huge, huge, dbus.Double(1))
        bus.send_message(call)

    def on_message(_bus, message):
        if message.get_type() != 1:
            return dbus.lowlevel.HANDLER_RESULT_NOT_YET_HANDLED
        member, arguments = message.get_member(), message.get_args_list()
        reply = dbus.lowlevel.MethodReturnMessage(message)
        if member == "isScriptLoaded":
            reply.append(dbus.Boolean(arguments[0] in loaded))
        elif member == "loadScript":
            loaded[arguments[1]] = message.get_sender()
            reply.append(dbus.Int32(0))
        elif member in ("run", "start"):
            for sender in set(loaded.values()):
                report(sender)
        elif member == "unloadScript":
            loaded.pop(arguments[0], None)
            reply.append(dbus.Boolean(True))
        else:
            reply = dbus.lowlevel.ErrorMessage(message, "org.freedesktop.DBus.Error.UnknownMethod", "no")
        if not message.get_no_reply():
            bus.send_message(reply)
        return dbus.lowlevel.HANDLER_RESULT_HANDLED

    bus.add_message_filter(on_message)
    threading.Thread(target=GLib.MainLoop().run, daemon=True).start()


def measure(path, environment):
    foveal = subprocess.Popen([path], stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                              text=True, bufsize=1, env=environment)
    times, reply = [], None
    for _ in range(5):
        started = time.monotonic()
        foveal.stdin.write("{}\n")
        foveal.stdin.flush()
        reply = json.loads(foveal.stdout.readline())
        times.append((time.monotonic() - started) * 1000)
    after = memory(foveal.pid)
    time.sleep(10)
    later = memory(foveal.pid)
    foveal.stdin.close()
    foveal.wait(timeout=10)
    shown = {key: (len(value) if isinstance(value, str) and len(value) > 40 else value)
             for key, value in reply.items() if key in ("reason", "pid", "title", "appId")}
    return "reply %s; first %.0f ms, then median %.0f ms; resident %d KiB, peak %d KiB; 10 s later resident %d KiB" % (
        json.dumps(shown), times[0], statistics.median(times[1:]), after["VmRSS"], after["VmHWM"], later["VmRSS"])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("foveal")
    parser.add_argument("before", nargs="?")
    parser.add_argument("--cases", nargs="+", default=["deep", "title", "kwin"], choices=["deep", "title", "kwin"])
    options = parser.parse_args()
    builds = [("after", options.foveal)] + ([("before", options.before)] if options.before else [])
    print("machine: %d processors, load average %s" % (os.cpu_count(), " ".join(open("/proc/loadavg").read().split()[:3])))
    for case in options.cases:
        folder = tempfile.mkdtemp(prefix="foveal-compositor-memory-")
        environment = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": folder, "XDG_RUNTIME_DIR": folder,
                       "XDG_SESSION_TYPE": "wayland", "WAYLAND_DISPLAY": "wayland-0",
                       "DBUS_SYSTEM_BUS_ADDRESS": "unix:path=/nonexistent/system_bus_socket"}
        daemon = None
        if case == "kwin":
            daemon = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1",
                                       "--address=unix:path=%s/bus" % folder], stdout=subprocess.PIPE, text=True)
            address = daemon.stdout.readline().strip()
            environment["DBUS_SESSION_BUS_ADDRESS"] = address
            StandIn(folder)
            serve_kwin(address)
        else:
            environment["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=%s/no-bus" % folder
            environment["SWAYSOCK"] = os.path.join(folder, "sway-ipc.sock")
            StandIn(folder, tree_deep(os.getpid()) if case == "deep" else tree_titled(os.getpid()))
        for name, path in builds:
            print("%-6s %-7s %s" % (case, name, measure(path, environment)))
            sys.stdout.flush()
        if daemon:
            daemon.kill()
            daemon.wait()
    return 0


if __name__ == "__main__":
    sys.exit(main())
