#!/usr/bin/python3
"""The Wayland compositor's own answer to "which window is in front", in one
long-running process: for each line in, one JSON line out ({"pid", "title",
"appId", "windowId"}), as foveal's benchmark drives every approach
(bench/linux/compare.py). Run inside the desktop, as its user.

  compositor_peer.py sway    i3 IPC GET_TREE on SWAYSOCK, one socket kept
                             open, the focused node found in the tree
  compositor_peer.py gnome   FocusedWindow() of foveal's GNOME Shell extension
                             (/org/gnome/Shell/Extensions/Foveal on the
                             shell's own connection), through libdbus
  compositor_peer.py kwin    a KWin script loaded once that calls this process
                             back with the active window at each activation
                             and caption change; each line asks KWin
                             isScriptLoaded, which KWin answers on its main
                             thread after the reports of every activation it
                             handled before, so the last report is then as
                             fresh as KWin's word. KWin 5.27 and 6 give an
                             ordinary client no call that names the active
                             window. The script is foveal's own (its
                             template in foveal's source), so only foveal's
                             own work stands between the two. A one-shot
                             script per request answers too, but costs about
                             8.5 ms (loadScript, run, the report,
                             unloadScript, and a script start each time).
"""

import json
import os
import socket
import struct
import sys
import time

I3_MAGIC = b"i3-ipc"
I3_GET_TREE = 4


class Sway:
    def __init__(self):
        self.socket = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.socket.connect(os.environ["SWAYSOCK"])

    def receive(self, size):
        data = b""
        while len(data) < size:
            chunk = self.socket.recv(size - len(data))
            if not chunk:
                raise SystemExit("sway closed its IPC socket")
            data += chunk
        return data

    def front(self):
        self.socket.sendall(I3_MAGIC + struct.pack("=II", 0, I3_GET_TREE))
        header = self.receive(len(I3_MAGIC) + 8)
        size, kind = struct.unpack("=II", header[len(I3_MAGIC):])
        payload = self.receive(size)
        if kind != I3_GET_TREE:
            raise SystemExit("sway answered GET_TREE with a message of type %d" % kind)
        pending = [json.loads(payload)]
        while pending:
            node = pending.pop()
            if node.get("focused") and node.get("type") in ("con", "floating_con"):
                return {"pid": node.get("pid"), "title": node.get("name"), "appId": node.get("app_id"),
                        "windowId": node.get("id")}
            pending.extend(node.get("nodes", []))
            pending.extend(node.get("floating_nodes", []))
        return {}

    def close(self):
        self.socket.close()


def dbus_modules():
    import dbus
    import dbus.mainloop.glib
    from gi.repository import GLib
    return dbus, dbus.mainloop.glib.DBusGMainLoop, GLib


class Gnome:
    def __init__(self):
        dbus, _, _ = dbus_modules()
        self.bus = dbus.SessionBus()
        self.shell = self.bus.get_object("org.gnome.Shell", "/org/gnome/Shell/Extensions/Foveal",
                                         introspect=False)

    def front(self):
        window = self.shell.FocusedWindow(dbus_interface="org.gnome.Shell.Extensions.Foveal", timeout=5)
        if not window.get("pid"):
            return {}
        return {"pid": int(window["pid"]), "title": str(window.get("title", "")),
                "appId": str(window.get("app-id", "")), "windowId": int(window.get("id", 0))}

    def close(self):
        pass


SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "src", "platform", "linux",
                      "compositor", "kwin_script.cpp")


def kwin_script(service):
    """The script foveal itself loads into KWin (its template, read from
    foveal's source), calling SERVICE back at org.foveal.BenchPeer.Report."""
    with open(SOURCE) as source:
        text = source.read()
    start = text.index('R"js(') + len('R"js(')
    script = text[start:text.index(')js"', start)]
    for placeholder, value in (("SERVICE", service), ("PATH", "/"), ("INTERFACE", "org.foveal.BenchPeer"),
                               ("METHOD", "Report")):
        script = script.replace(placeholder, json.dumps(value))
    return script


class KWin:
    def __init__(self):
        dbus, main_loop, GLib = dbus_modules()
        self.dbus, self.context = dbus, GLib.MainContext.default()
        self.bus = dbus.SessionBus(mainloop=main_loop())
        self.report = None
        self.bus.add_message_filter(self.on_message)
        self.scripting = self.bus.get_object("org.kde.KWin", "/Scripting", introspect=False)
        self.plugin = "foveal-bench-peer-%d" % os.getpid()
        self.path = os.path.join(os.environ["XDG_RUNTIME_DIR"], self.plugin + ".js")
        with open(self.path, "w") as script:
            script.write(kwin_script(self.bus.get_unique_name()))
        number = int(self.scripting.loadScript(self.path, self.plugin, dbus_interface="org.kde.kwin.Scripting"))
        # KWin 6 exports a script as /Scripting/ScriptN, KWin 5 as /N.
        for path in ("/Scripting/Script%d" % number, "/%d" % number):
            try:
                self.bus.get_object("org.kde.KWin", path, introspect=False).run(dbus_interface="org.kde.kwin.Script")
            except dbus.DBusException:
                pass
        # A number KWin gave while it still holds a script of that number
        # (one below it was unloaded) reaches the other script: start() runs
        # every loaded one that is not running yet, this one too.
        self.scripting.start(dbus_interface="org.kde.kwin.Scripting")
        # KWin 5 reads a script on a thread of its own and runs it later.
        deadline = time.monotonic() + 10
        while self.report is None and time.monotonic() < deadline:
            self.sync()
            time.sleep(0.005)
        if self.report is None:
            self.close()
            raise SystemExit("KWin ran no report of the peer's script within 10 s")

    def on_message(self, _bus, message):
        dbus = self.dbus
        if message.get_type() != 1 or message.get_member() != "Report" or \
                message.get_interface() != "org.foveal.BenchPeer":
            return dbus.lowlevel.HANDLER_RESULT_NOT_YET_HANDLED
        self.report = [value for value in message.get_args_list()]
        self.bus.send_message(dbus.lowlevel.MethodReturnMessage(message))
        return dbus.lowlevel.HANDLER_RESULT_HANDLED

    def sync(self):
        self.scripting.isScriptLoaded(self.plugin, dbus_interface="org.kde.kwin.Scripting", timeout=5)
        # The reports KWin sent before its answer are queued: taken in now.
        while self.context.pending():
            self.context.iteration(False)

    def front(self):
        self.sync()
        pid, desktop_file, resource_class, caption, internal_id = self.report[:5]
        if not pid:
            return {}
        return {"pid": int(pid), "title": str(caption), "appId": str(desktop_file or resource_class),
                "windowId": str(internal_id)}

    def close(self):
        try:
            self.scripting.unloadScript(self.plugin, dbus_interface="org.kde.kwin.Scripting", timeout=5)
        except self.dbus.DBusException:
            pass
        try:
            os.unlink(self.path)
        except OSError:
            pass


def main():
    kinds = {"sway": Sway, "gnome": Gnome, "kwin": KWin}
    if len(sys.argv) != 2 or sys.argv[1] not in kinds:
        raise SystemExit("usage: compositor_peer.py sway|gnome|kwin")
    peer = kinds[sys.argv[1]]()
    try:
        for _line in sys.stdin:
            try:
                reply = peer.front()
            except Exception as error:  # noqa: BLE001  # reported in the reply, as the other peers do
                reply = {"error": str(error)}
            sys.stdout.write(json.dumps(reply, ensure_ascii=False) + "\n")
            sys.stdout.flush()
    finally:
        peer.close()


if __name__ == "__main__":
    main()
