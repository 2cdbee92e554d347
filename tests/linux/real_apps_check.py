"""Runs real applications from Debian one at a time on a running desktop and
compares what foveal says of each with what the display server itself says
of its front window.

Run by tests/linux/real_apps_test.sh inside the desktop it starts: an X11
desktop (Xvfb, openbox) or a headless Wayland compositor (sway, KWin, GNOME
Shell), with the accessibility switch on, as the desktop's user. The display
server's own answer is the truth: on X11 the window _NET_ACTIVE_WINDOW names
(its _NET_WM_PID, its _NET_WM_NAME or else WM_NAME, its id); on sway the
focused node of the IPC tree; on KWin a KWin script's report of its active
client; on GNOME Shell foveal's own shell extension.

Each application is started, waited for until the display server has its
window in front, and asked about; then it is ended, so that the next one
starts alone. What each must give:
  browsers (Firefox ESR, Chromium): the browser flag and nothing but the
      identity;
  KWrite, Konsole: the window's own title and id;
  Evince, LibreOffice Writer: the identity their desktop entry gives;
  GNOME Text Editor: its text;
  mousepad without its accessibility bridge: its identity and the window the
      display server names.
Every reply names the process the display server says is in front.

usage: real_apps_check.py x11|sway|kwin|gnome FOVEAL [--report] [APPLICATION...]
  --report   prints foveal's reply beside the display server's answer for
             each application, and checks nothing
"""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

import foveal_checks
from foveal_checks import Child, check

KIND = sys.argv[1]
FOVEAL = sys.argv[2]
REST = sys.argv[3:]
REPORT = "--report" in REST
NAMES = [name for name in REST if name != "--report"]
WAYLAND = KIND != "x11"
WORK = tempfile.mkdtemp(prefix="real-apps-", dir=os.environ.get("REAL_APPS_WORK") or None)
EDITOR_TEXT = "Real applications: Grüße 👋\nsecond line"
# A window's title as foveal cuts it (grapheme clusters; these titles are short).
TITLE_CAP = 4096
# Real applications take long to start on a loaded machine: Firefox, Chromium
# and LibreOffice each take several seconds alone.
START_SECONDS = 90
SETTLE_SECONDS = 30


def log_path(name):
    return os.path.join(WORK, name + ".log")


# The display server's own answer ------------------------------------------

class X11Truth:
    """The window _NET_ACTIVE_WINDOW names, read with python-xlib."""

    def __init__(self):
        from Xlib import X, display
        self.X = X
        self.display = display.Display()
        self.atom = self.display.intern_atom

    def property(self, window, name, kind):
        reply = window.get_full_property(self.atom(name), kind)
        return reply.value if reply is not None else None

    def front(self):
        root = self.display.screen().root
        active = self.property(root, "_NET_ACTIVE_WINDOW", self.X.AnyPropertyType)
        if active is None or len(active) == 0 or active[0] == 0:
            return None
        window = self.display.create_resource_object("window", active[0])
        try:
            pid = self.property(window, "_NET_WM_PID", self.X.AnyPropertyType)
            title = self.property(window, "_NET_WM_NAME", self.atom("UTF8_STRING"))
            if title is None:
                # WM_NAME is Latin-1 text (STRING), or compound text that is
                # ASCII for the titles these applications set.
                title = self.property(window, "WM_NAME", self.X.AnyPropertyType)
                title = title.decode("latin-1") if isinstance(title, bytes) else title
            elif isinstance(title, bytes):
                title = title.decode("utf-8", "replace")
        except Exception:  # the window went away while it was read
            return None
        return {"pid": int(pid[0]) if pid else 0, "title": title, "windowId": str(active[0])}


class SwayTruth:
    """The focused node of sway's tree."""

    def front(self):
        tree = json.loads(subprocess.run(["swaymsg", "-t", "get_tree", "-r"], check=True,
                                         capture_output=True, text=True).stdout)
        nodes = [tree]
        while nodes:
            node = nodes.pop()
            if node.get("focused") and node.get("pid"):
                return {"pid": node["pid"], "title": node.get("name"), "windowId": str(node["id"]),
                        "appId": node.get("app_id")}
            nodes.extend(node.get("nodes", []) + node.get("floating_nodes", []))
        return None


def fnv1a(text):
    """KWin names its windows by a UUID; foveal's window id is its 64-bit
    FNV-1a hash."""
    value = 14695981039346656037
    for byte in text.encode("utf-8"):
        value = ((value ^ byte) * 1099511628211) % (1 << 64)
    return value


class KWinTruth:
    """KWin's active client, as a script loaded for the question reports it
    back over D-Bus to a name this check owns."""

    # KWin 6's activeWindow is KWin 5's activeClient.
    SCRIPT = """
const client = workspace.activeWindow || workspace.activeClient;
if (client)
    callDBus("%(name)s", "/", "org.foveal.RealApps", "Report", client.pid, client.caption,
             String(client.internalId), client.resourceClass, client.desktopFileName);
else
    callDBus("%(name)s", "/", "org.foveal.RealApps", "Report", 0, "", "", "", "");
"""
    INTERFACE = """
<node><interface name="org.foveal.RealApps">
  <method name="Report">
    <arg type="i" direction="in"/><arg type="s" direction="in"/><arg type="s" direction="in"/>
    <arg type="s" direction="in"/><arg type="s" direction="in"/>
  </method>
</interface></node>
"""

    def __init__(self):
        import gi
        gi.require_version("Gio", "2.0")
        from gi.repository import Gio, GLib
        self.Gio, self.GLib = Gio, GLib
        self.bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        self.name = "org.foveal.RealApps.Check%d" % os.getpid()
        self.reports = []
        interface = Gio.DBusNodeInfo.new_for_xml(self.INTERFACE).interfaces[0]
        self.bus.register_object("/", interface, self.on_call, None, None)
        self.bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                           GLib.Variant("(su)", (self.name, 4)), None, Gio.DBusCallFlags.NONE, 5000, None)
        self.script = os.path.join(WORK, "active.js")
        with open(self.script, "w") as script:
            script.write(self.SCRIPT % {"name": self.name})
        os.chmod(WORK, 0o755)
        os.chmod(self.script, 0o644)
        self.asked = 0

    def on_call(self, _connection, _sender, _path, _interface, _method, parameters, invocation):
        self.reports.append(parameters.unpack())
        invocation.return_value(None)

    def call(self, path, interface, method, arguments=None, reply=None):
        GLib = self.GLib
        return self.bus.call_sync("org.kde.KWin", path, interface, method, arguments,
                                  GLib.VariantType(reply) if reply else None, self.Gio.DBusCallFlags.NONE, 5000, None)

    def front(self):
        GLib = self.GLib
        self.asked += 1
        plugin = "foveal-real-apps-%d" % self.asked
        self.reports = []
        (number,) = self.call("/Scripting", "org.kde.kwin.Scripting", "loadScript",
                              GLib.Variant("(ss)", (self.script, plugin)), "(i)").unpack()
        try:
            # The script's object: /Scripting/ScriptN on KWin 6, /N on KWin 5.
            for path in ("/Scripting/Script%d" % number, "/%d" % number):
                try:
                    self.call(path, "org.kde.kwin.Script", "run")
                    break
                except GLib.Error:
                    pass
            # A number KWin gave while it still holds a script of that number
            # (one below it was unloaded) reaches the other script: start()
            # runs every loaded one that is not running yet, this one too.
            self.call("/Scripting", "org.kde.kwin.Scripting", "start")
            # run returns before the script has run: its report comes later.
            context = GLib.MainContext.default()
            deadline = time.monotonic() + 5
            while not self.reports and time.monotonic() < deadline:
                context.iteration(False) or time.sleep(0.005)
        finally:
            self.call("/Scripting", "org.kde.kwin.Scripting", "unloadScript", GLib.Variant("(s)", (plugin,)))
        if not self.reports or self.reports[0][0] <= 0:
            return None
        pid, caption, internal_id, resource_class, desktop_file = self.reports[0]
        return {"pid": pid, "title": caption, "windowId": str(fnv1a(internal_id)), "internalId": internal_id,
                "appId": desktop_file or resource_class}


class GnomeTruth:
    """The focused window as GNOME Shell's own window tracker knows it,
    through foveal's shell extension (FocusedWindow on the shell's bus
    connection)."""

    def __init__(self):
        import gi
        gi.require_version("Gio", "2.0")
        from gi.repository import Gio
        self.Gio = Gio
        self.bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)

    def front(self):
        (window,) = self.bus.call_sync("org.gnome.Shell", "/org/gnome/Shell/Extensions/Foveal",
                                       "org.gnome.Shell.Extensions.Foveal", "FocusedWindow", None, None,
                                       self.Gio.DBusCallFlags.NONE, 5000, None).unpack()
        if not window.get("pid"):
            return None
        app_id = window.get("app-id", "")
        return {"pid": window["pid"], "title": window.get("title"), "windowId": str(window["id"]),
                "appId": app_id[:-len(".desktop")] if app_id.endswith(".desktop") else app_id}


def truth_for(kind):
    return {"x11": X11Truth, "sway": SwayTruth, "kwin": KWinTruth, "gnome": GnomeTruth}[kind]()


# The applications -----------------------------------------------------------

def write_pdf(path):
    """A one-page PDF with its cross-reference table's offsets counted."""
    objects = [b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
               b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] >>"]
    out = b"%PDF-1.4\n"
    offsets = []
    for number, body in enumerate(objects, 1):
        offsets.append(len(out))
        out += b"%d 0 obj\n%s\nendobj\n" % (number, body)
    table = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    out += b"".join(b"%010d 00000 n \n" % offset for offset in offsets)
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, table)
    with open(path, "wb") as pdf:
        pdf.write(out)


def profile(name):
    path = os.path.join(WORK, name)
    os.makedirs(path, exist_ok=True)
    return path


def firefox():
    return ["firefox-esr", "--no-remote", "-profile", profile("firefox"), "about:blank"], \
        {"MOZ_ENABLE_WAYLAND": "1"} if WAYLAND else {}


def chromium():
    argv = ["chromium", "--no-sandbox", "--no-first-run", "--disable-gpu", "--user-data-dir=" + profile("chromium"),
            "--password-store=basic"]
    if WAYLAND:
        argv.append("--ozone-platform=wayland")
    return argv + ["about:blank"], {}


def kwrite():
    path = os.path.join(WORK, "kwrite notes.txt")
    with open(path, "w") as notes:
        notes.write("notes for KWrite\n")
    return ["kwrite", path], {}


def konsole():
    # The desktop's user has no login shell: the terminal runs bash itself.
    return ["konsole", "--separate", "-e", "/bin/bash", "--norc"], {}


def evince():
    path = os.path.join(WORK, "page.pdf")
    write_pdf(path)
    return ["evince", path], {}


def writer():
    return ["libreoffice", "--writer", "--norestore", "--nologo",
            "-env:UserInstallation=file://" + profile("libreoffice")], \
        {"SAL_USE_VCLPLUGIN": "gtk3"} if WAYLAND else {}


def text_editor():
    path = os.path.join(WORK, "editor notes.txt")
    with open(path, "w") as notes:
        notes.write(EDITOR_TEXT)
    return ["gnome-text-editor", "--standalone", path], {}


def mousepad():
    # Without its bridge GTK 3 never joins the accessibility bus.
    return ["mousepad", "--disable-server"], {"NO_AT_BRIDGE": "1"}


# What each must give: its program, its start, and what its reply holds.
#   kind: "browser" (identity only), "title" (the window's own title and id),
#         "identity" (the id and name its entry gives), "text" (its text),
#         "invisible" (no accessibility at all)
APPLICATIONS = {
    "firefox": {"start": firefox, "kind": "browser", "appId": "firefox-esr", "appName": "Firefox ESR"},
    "chromium": {"start": chromium, "kind": "browser", "appId": "chromium", "appName": "Chromium Web Browser"},
    "kwrite": {"start": kwrite, "kind": "title", "appId": "org.kde.kwrite", "appName": "KWrite"},
    "konsole": {"start": konsole, "kind": "title", "appId": "org.kde.konsole", "appName": "Konsole"},
    "evince": {"start": evince, "kind": "identity", "appId": "org.gnome.Evince", "appName": "Document Viewer"},
    "writer": {"start": writer, "kind": "identity", "appId": "libreoffice-writer", "appName": "LibreOffice Writer"},
    "text-editor": {"start": text_editor, "kind": "text", "appId": "org.gnome.TextEditor", "appName": "Text Editor"},
    "mousepad": {"start": mousepad, "kind": "invisible", "appId": "org.xfce.mousepad", "appName": "Mousepad"},
}
CONTENT_REQUEST = {"contentApps": ["org.gnome.texteditor"]}


# Running one application ------------------------------------------------------

def descendants(pid):
    """The process and every process below it, from /proc."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as stat:
                parent = int(stat.read().rsplit(")", 1)[1].split()[1])
        except (OSError, IndexError, ValueError):
            continue
        children.setdefault(parent, []).append(int(entry))
    found, todo = set(), [pid]
    while todo:
        current = todo.pop()
        found.add(current)
        todo.extend(children.get(current, []))
    return found


def wait_until(condition, seconds):
    deadline = time.monotonic() + seconds
    while True:
        value = condition()
        if value or time.monotonic() > deadline:
            return value
        time.sleep(0.1)


class Application:
    """A real application, started alone and ended with its whole tree."""

    def __init__(self, name, truth):
        self.name = name
        self.spec = APPLICATIONS[name]
        argv, extra = self.spec["start"]()
        environment = dict(os.environ, **extra)
        self.log = open(log_path(name), "w")
        self.process = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=self.log, stderr=subprocess.STDOUT,
                                        env=environment, start_new_session=True)
        self.truth = truth

    def front(self):
        """The display server's front window when it is one of this
        application's processes."""
        front = self.truth.front()
        if front and front["pid"] in descendants(self.process.pid):
            return front
        return None

    def close(self):
        tree = descendants(self.process.pid)
        for pid in tree:
            try:
                os.kill(pid, 15)
            except OSError:
                pass
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            pass
        for pid in descendants(self.process.pid) | tree:
            try:
                os.kill(pid, 9)
            except OSError:
                pass
        self.process.wait()
        self.log.close()


def request_for(spec):
    return CONTENT_REQUEST if spec["kind"] == "text" else {}


def settled(spec, reply, front):
    """Whether foveal has caught up with the application: the accessibility
    bridge joins the bus a while after the window maps, and a title changes
    as the application fills its window."""
    if reply.get("pid") != front["pid"]:
        return False
    kind = spec["kind"]
    if kind == "browser":
        return True
    if kind == "text":
        return reply.get("content", {}).get("body") == EDITOR_TEXT
    if kind == "invisible":
        return True
    return "windowId" in reply and reply.get("title") == front["title"]


def ask_steady(foveal, spec, application):
    """foveal's reply with the display server's answer just before and just
    after it, once both agree on a window that no longer changes (or the
    last ones when it never settles)."""
    deadline = time.monotonic() + SETTLE_SECONDS
    while True:
        before = application.front()
        reply = foveal.ask(request_for(spec))
        after = application.front()
        steady = before is not None and before == after
        if (steady and settled(spec, reply, after)) or time.monotonic() > deadline:
            return reply, after
        time.sleep(0.2)


def expected_keys(spec):
    keys = {"appId", "appName", "browser", "pid"}
    if spec["kind"] == "browser":
        return keys
    return keys | {"windowId", "title"}


def compare(name, spec, reply, front):
    """The checks of one application's reply against the display server."""
    label = "%s %s: " % (KIND, name)
    detail = "foveal %s, display server %s" % (json.dumps(reply, ensure_ascii=False), front)
    check(label + "the display server has its window in front", front is not None, detail)
    if front is None:
        return
    check(label + "the process in front", reply.get("pid") == front["pid"], detail)
    check(label + "its entry's id and name", (reply.get("appId"), reply.get("appName")) ==
          (spec["appId"], spec["appName"]), detail)
    kind = spec["kind"]
    check(label + "browser flag", reply.get("browser") is (kind == "browser"), detail)
    if kind == "browser":
        check(label + "identity only", set(reply) == expected_keys(spec), detail)
        return
    check(label + "the window's own title", reply.get("title") == front["title"][:TITLE_CAP], detail)
    check(label + "the window's own id", reply.get("windowId") == front["windowId"], detail)
    check(label + "no reason beside the window", "reason" not in reply, detail)
    if kind == "text":
        content = reply.get("content", {})
        check(label + "its text captured", content.get("status") == "captured" and
              content.get("body") == EDITOR_TEXT, detail)
    else:
        check(label + "no text", "content" not in reply, detail)


def run(name, truth, foveal):
    spec = APPLICATIONS[name]
    started = time.monotonic()
    application = Application(name, truth)
    try:
        front = wait_until(application.front, START_SECONDS)
        if front is None:
            reply = foveal.ask(request_for(spec))
        else:
            reply, front = ask_steady(foveal, spec, application)
        seconds = time.monotonic() - started
        if REPORT:
            print("%s %-12s %5.1f s\n  foveal:  %s\n  display: %s" %
                  (KIND, name, seconds, json.dumps(reply, ensure_ascii=False, sort_keys=True),
                   json.dumps(front, ensure_ascii=False)), flush=True)
        else:
            compare(name, spec, reply, front)
            print("     (%s: %.1f s)" % (name, seconds), flush=True)
    finally:
        application.close()


def main():
    names = NAMES or list(APPLICATIONS)
    for name in names:
        if name not in APPLICATIONS:
            raise SystemExit("no application %r (there are: %s)" % (name, ", ".join(APPLICATIONS)))
    missing = [name for name in names if not shutil.which(APPLICATIONS[name]["start"]()[0][0])]
    if missing:
        raise SystemExit("not installed: %s (scripts/install-deps real-apps)" % ", ".join(missing))
    truth = truth_for(KIND)
    foveal = Child([FOVEAL], stderr=open(log_path("foveal"), "w"))
    try:
        for name in names:
            foveal_checks.run_scenario("%s %s" % (KIND, name), run, name, truth, foveal)
    finally:
        foveal.close()
    if REPORT:
        return 0
    return foveal_checks.summary()


if __name__ == "__main__":
    sys.exit(main())
