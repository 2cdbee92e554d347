#!/usr/bin/python3
"""Checks of foveal's accessibility runtime on a running (virtual) desktop.

Run by tests/linux/runtime_test.sh inside the desktop it starts. Arguments:
the foveal executable, the fixture editor, then the scenarios to run (all
when none is named). Each scenario starts what it needs and ends it, so one
failing does not spoil the next. Prints one line per check and a closing
"N passed, N failed" line; exits non-zero when any check failed.
"""

import contextlib
import json
import os
import select
import signal
import subprocess
import sys
import time
import types

import foveal_checks
from foveal_checks import Child, await_ready, settle

FOVEAL, FIXTURE = sys.argv[1], sys.argv[2]
NOTES_ID = "org.gnome.TextEditor"  # the one id the content gate opens for on Linux
REQUEST = {"contentApps": [NOTES_ID.lower()]}
BODY_LIMIT = 12288
SELECTION_LIMIT = 4096

def check(name, condition, detail=""):
    foveal_checks.check(name, condition, detail[:2000])


class Foveal(Child):
    def __init__(self):
        self.log = open(os.path.join(os.environ["FOVEAL_TEST_WORK"], "foveal.log"), "a")
        super().__init__([FOVEAL], stderr=self.log)

    def close(self):
        status = super().close()
        self.log.close()
        return status


def start_fixture(*arguments):
    with open(os.path.join(os.environ["FOVEAL_TEST_WORK"], "fixture.log"), "a") as log:
        fixture = Child(["/usr/bin/python3", FIXTURE, *arguments], stderr=log)
    return fixture, await_ready(fixture)


def clipped(text, limit):
    """The longest prefix of whole scalars of `text` that fits in `limit`
    UTF-8 bytes."""
    out = bytearray()
    for character in text:
        encoded = character.encode("utf-8")
        if len(out) + len(encoded) > limit:
            break
        out += encoded
    return out.decode("utf-8")


def large_text(characters):
    """A text of at least `characters` code points, lines numbered so that
    any part of it says where it came from, with letters of one, two, three
    and four UTF-8 bytes (the last two of them two UTF-16 units) on each."""
    line = "line %07d: wörld 👋 of foveal 𠀀 ends\n"
    count = characters // len(line % 0) + 1
    return "".join(line % i for i in range(count))


def scenario_large_document():
    """A text far longer than any excerpt: the first 12,288 bytes of the
    body and the first 4,096 of a selection deep inside it come back, cut
    at whole scalars and marked truncated, and the selection is the one the
    editor holds, counted in its own characters."""
    text = large_text(4_500_000)
    path = os.path.join(os.environ["FOVEAL_TEST_WORK"], "large.txt")
    with open(path, "w", encoding="utf-8") as file:
        file.write(text)
    fixture, pid = start_fixture("--app-id", NOTES_ID, "--title", "Large", "--text-file", path)
    foveal = Foveal()
    try:
        start = len(text) - 10_000 + 3
        end = start + 5_000
        fixture.send("select %d %d" % (start, end))
        reply = settle(foveal, REQUEST, lambda r: r.get("pid") == pid
                       and r.get("content", {}).get("status") == "captured", attempts=200)
        content = reply.get("content", {})
        check("a text of %d characters is captured" % len(text), content.get("status") == "captured",
              json.dumps(reply)[:500])
        check("its body is the first %d bytes" % BODY_LIMIT, content.get("body") == clipped(text, BODY_LIMIT),
              repr(content.get("body", "")[-80:]))
        check("its selection is the first %d bytes of the selected text" % SELECTION_LIMIT,
              content.get("selection") == clipped(text[start:end], SELECTION_LIMIT),
              repr(content.get("selection", "")[:80]))
        check("it is marked truncated", content.get("truncated") is True, repr(content.get("truncated")))

        # The caret alone near the end: an empty selection, the same body.
        fixture.send("caret %d" % (len(text) - 1))
        reply = settle(foveal, REQUEST, lambda r: r.get("content", {}).get("selection") == "")
        content = reply.get("content", {})
        check("a caret near its end selects nothing",
              content.get("status") == "captured" and content.get("selection") == ""
              and content.get("body") == clipped(text, BODY_LIMIT), json.dumps(content)[:300])
        # A selection reaching the very end of the text.
        fixture.send("select %d %d" % (len(text) - 40, len(text)))
        reply = settle(foveal, REQUEST, lambda r: r.get("content", {}).get("selection") == text[-40:])
        check("a selection that ends where the text ends",
              reply.get("content", {}).get("selection") == text[-40:], json.dumps(reply.get("content"))[:300])
    finally:
        foveal.close()
        fixture.send("quit")
        fixture.close()
        os.remove(path)


def scenario_small_document():
    """The usual short text, as a baseline for the large one: captured whole,
    the selection counted in the editor's characters across letters of two
    UTF-16 units."""
    text = "Dear diary,\nwörld 👋 of foveal\n𠀀 third line"
    fixture, pid = start_fixture("--app-id", NOTES_ID, "--title", "Small")
    foveal = Foveal()
    try:
        cases = [(12, 19, "wörld 👋"), (20, 31, "of foveal\n𠀀"), (0, len(text), text), (len(text), len(text), "")]
        for start, end, expected in cases:
            fixture.send("select %d %d" % (start, end))
            reply = settle(foveal, REQUEST, lambda r: r.get("pid") == pid
                           and r.get("content", {}).get("selection") == expected)
            content = reply.get("content", {})
            check("selection %d..%d" % (start, end),
                  content == {"status": "captured", "body": text, "selection": expected, "truncated": False},
                  json.dumps(reply))
    finally:
        foveal.close()
        fixture.send("quit")
        fixture.close()


def accessibility_bus_address():
    from gi.repository import Gio, GLib
    session = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    return session.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", None,
                             GLib.VariantType.new("(s)"), Gio.DBusCallFlags.NONE, 2000, None).unpack()[0]


def accessibility_bus():
    """A connection to the session's accessibility bus, through the GLib
    bindings the fixture uses too."""
    from gi.repository import Gio
    flags = Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION
    return Gio.DBusConnection.new_for_address_sync(accessibility_bus_address(), flags, None, None)


def bus_call(connection, method, arguments, reply_type):
    from gi.repository import Gio, GLib
    return connection.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus" +
                                ("" if method not in ("GetAllMatchRules", "GetConnectionStats") else ".Debug.Stats"), method, arguments,
                                GLib.VariantType.new(reply_type), Gio.DBusCallFlags.NONE, 2000, None).unpack()[0]


def match_rules_of(connection, pid):
    """The match rules that the process's connections hold on the bus, as
    the bus daemon reports them."""
    from gi.repository import GLib
    names = [n for n in bus_call(connection, "ListNames", None, "(as)") if n.startswith(":")]
    owned = set()
    for name in names:
        try:
            if bus_call(connection, "GetConnectionUnixProcessID", GLib.Variant("(s)", (name,)), "(u)") == pid:
                owned.add(name)
        except Exception:  # gone meanwhile
            pass
    rules = bus_call(connection, "GetAllMatchRules", None, "(a{sas})")
    return owned, [rule for name in owned for rule in rules.get(name, [])]


@contextlib.contextmanager
def foveal_reading_editor(title):
    """The fixture editor in front under `title`, a foveal that has read its
    text, and a connection to the accessibility bus, with foveal's connection
    names and match rules there; all ended afterwards."""
    fixture, pid = start_fixture("--app-id", NOTES_ID, "--title", title)
    foveal = Foveal()
    connection = accessibility_bus()
    try:
        reply = settle(foveal, REQUEST, lambda r: r.get("content", {}).get("status") == "captured")
        check("foveal reads the editor", reply.get("content", {}).get("status") == "captured", json.dumps(reply))
        names, rules = match_rules_of(connection, foveal.process.pid)
        check("foveal is on the accessibility bus", len(names) >= 1, repr(names))
        yield types.SimpleNamespace(fixture=fixture, pid=pid, foveal=foveal, connection=connection, names=names,
                                    rules=rules)
    finally:
        connection.close_sync(None)
        foveal.close()
        fixture.send("quit")
        fixture.close()


def scenario_subscriptions():
    """foveal hears, of the applications' events, only those it uses: the
    focus moving and the names of applications coming and going, not every
    change of every application's tree, properties and states."""
    with foveal_reading_editor("Events") as reading:
        rules = reading.rules
        compact = [rule.replace(" ", "") for rule in rules]

        def has(*parts):
            return any(all(part in rule for part in parts) for rule in compact)

        check("it follows the focus", has("member='StateChanged'", "arg0='focused'"), repr(rules))
        for member in ("ChildrenChanged", "PropertyChange", "AddAccessible", "RemoveAccessible"):
            check("it does not subscribe to %s" % member, not has("member='%s'" % member), repr(rules))
        check("it does not subscribe to every state change",
              not any("member='StateChanged'" in rule and "arg0=" not in rule and "arg0path=" not in rule
                      for rule in compact), repr(rules))


def scenario_locked_traffic():
    """While the screen is locked, an application that starts and takes the
    focus is asked nothing by foveal, and nothing is asked of the bus: the
    lock gate closes before anything is read."""
    saver, _ = start_fixture("--screensaver")
    foveal = Foveal()
    monitor = None
    fixture = None
    try:
        reply = settle(foveal, REQUEST, lambda r: r.get("reason") == "locked")
        check("locked", reply == {"reason": "locked"}, json.dumps(reply))
        connection = accessibility_bus()
        names, _ = match_rules_of(connection, foveal.process.pid)
        connection.close_sync(None)
        check("foveal is on the accessibility bus", len(names) >= 1, repr(names))
        monitor = subprocess.Popen(["dbus-monitor", "--address", accessibility_bus_address(), "type='method_call'"],
                                   stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        time.sleep(0.5)
        fixture, _ = start_fixture("--app-id", NOTES_ID, "--title", "While locked")
        end = time.time() + 3
        while time.time() < end:
            reply = foveal.ask(REQUEST)
            time.sleep(0.05)
        check("still locked", reply == {"reason": "locked"}, json.dumps(reply))
        monitor.terminate()
        output = monitor.communicate(timeout=10)[0]
        asked = [line for line in output.splitlines()
                 if line.startswith("method call") and any(("sender=%s " % name) in line for name in names)]
        check("foveal asked nothing while locked (as %s)" % sorted(names), not asked, "\n".join(asked[:10]))
    finally:
        if monitor and monitor.poll() is None:
            monitor.kill()
            monitor.wait()
        foveal.close()
        if fixture:
            fixture.send("quit")
            fixture.close()
        saver.send("quit")
        saver.close()


def accessibility_bus_processes():
    """The launcher of the accessibility bus, the bus's daemon and its
    registry (when it has started), by process id, as the buses themselves
    report them."""
    from gi.repository import Gio, GLib
    session = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    launcher = bus_call(session, "GetConnectionUnixProcessID", GLib.Variant("(s)", ("org.a11y.Bus",)), "(u)")
    connection = accessibility_bus()
    try:
        daemon = bus_call(connection, "GetConnectionUnixProcessID", GLib.Variant("(s)", ("org.freedesktop.DBus",)),
                          "(u)")
        processes = {"launcher": launcher, "daemon": daemon}
        try:
            processes["registry"] = bus_call(connection, "GetConnectionUnixProcessID",
                                             GLib.Variant("(s)", ("org.a11y.atspi.Registry",)), "(u)")
        except GLib.Error:
            pass
    finally:
        connection.close_sync(None)
    return processes


def wait_gone(pid, seconds=10):
    end = time.time() + seconds
    while time.time() < end:
        try:
            os.kill(pid, 0)
        except ProcessLookupError:
            return True
        time.sleep(0.05)
    return False


def scenario_bus_replaced():
    """The accessibility bus ends and a new one starts in its place (its
    launcher, daemon and registry killed, the launcher started again by the
    session bus): a foveal that ran all along reads the applications on the
    new bus as a foveal started afterwards does."""
    fixture, pid = start_fixture("--app-id", NOTES_ID, "--title", "Before")
    foveal = Foveal()
    fixtures = [fixture]
    late = None
    try:
        reply = settle(foveal, REQUEST, lambda r: r.get("content", {}).get("status") == "captured")
        check("captured before the bus is replaced", reply.get("content", {}).get("status") == "captured",
              json.dumps(reply))
        old = accessibility_bus_processes()
        for process in ("registry", "daemon", "launcher"):
            if process in old:
                os.kill(old[process], signal.SIGKILL)
        check("the old bus is gone", all(wait_gone(p) for p in old.values()), repr(old))
        fixture.send("quit")
        fixture.close()
        # foveal meets the bus gone before any new one runs.
        reply = foveal.ask(REQUEST)
        check("no text while no bus runs", reply.get("content", {}).get("status") != "captured", json.dumps(reply))
        # The session bus starts the launcher again; accessibility stays on.
        subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
                        "org.freedesktop.DBus.Properties.Set", "string:org.a11y.Status", "string:IsEnabled",
                        "variant:boolean:true"], check=True, stdout=subprocess.DEVNULL)
        new = accessibility_bus_processes()
        check("a new bus runs", new["daemon"] != old["daemon"], repr((old, new)))
        # Applications find the bus through the X root window, which the new
        # launcher marks a moment after it answers.
        address = accessibility_bus_address()
        for _ in range(200):
            marked = subprocess.run(["xprop", "-root", "AT_SPI_BUS"], stdout=subprocess.PIPE, text=True).stdout
            if address in marked:
                break
            time.sleep(0.05)
        fixture, pid = start_fixture("--app-id", NOTES_ID, "--title", "After")
        fixtures.append(fixture)
        reply = settle(foveal, REQUEST, lambda r: r.get("pid") == pid
                       and r.get("content", {}).get("status") == "captured", attempts=100)
        check("the running foveal reads the new bus's editor",
              reply.get("pid") == pid and reply.get("title") == "After"
              and reply.get("content", {}).get("status") == "captured", json.dumps(reply))
        late = Foveal()
        reply = settle(late, REQUEST, lambda r: r.get("content", {}).get("status") == "captured")
        check("as a foveal started afterwards does", reply.get("content", {}).get("status") == "captured",
              json.dumps(reply))
    finally:
        foveal.close()
        if late:
            late.close()
        for each in fixtures:
            if each.process.poll() is None:
                each.send("quit")
            each.close()


def scenario_idle_flood():
    """A flood of focus events while the parent asks nothing: foveal takes
    them in as they come, so the bus holds no backlog for it (the bus's own
    count of messages queued for foveal's connection), and the next request
    reads the editor as before."""
    from gi.repository import GLib
    with foveal_reading_editor("Flood") as reading:
        fixture = reading.fixture

        def queued():
            return max(bus_call(reading.connection, "GetConnectionStats", GLib.Variant("(s)", (name,)), "(a{sv})")
                       .get("OutgoingMessages", 0) for name in reading.names)

        most = 0
        fixture.process.stdin.write("flood 20000\n")
        fixture.process.stdin.flush()
        # Sampled while the flood runs and foveal is asked nothing.
        while not select.select([fixture.process.stdout], [], [], 0.05)[0]:
            most = max(most, queued())
        check("the flood ran", fixture.read() == "ok")
        time.sleep(0.5)
        left = queued()
        check("no backlog builds up for foveal while it is asked nothing (at most %d queued, %d left)" % (most, left),
              most < 1000 and left < 100, "most %d, left %d" % (most, left))
        reply = settle(reading.foveal, REQUEST, lambda r: r.get("content", {}).get("status") == "captured")
        check("after the flood the editor is read as before",
              reply.get("pid") == reading.pid and reply.get("content", {}).get("status") == "captured",
              json.dumps(reply))


SCENARIOS = {
    "idle_flood": scenario_idle_flood,
    "locked_traffic": scenario_locked_traffic,
    "bus_replaced": scenario_bus_replaced,
    "subscriptions": scenario_subscriptions,
    "small_document": scenario_small_document,
    "large_document": scenario_large_document,
}


def main():
    for name, scenario in foveal_checks.scenarios_named(SCENARIOS, sys.argv[3:]):
        print("== " + name)
        foveal_checks.run_scenario(name, scenario)
    sys.exit(foveal_checks.summary())


if __name__ == "__main__":
    main()
