#!/usr/bin/python3
"""Checks of foveal against an editor whose accessible tree is huge, on a
running (virtual) desktop.

Run by tests/linux/huge_tree_test.sh inside the desktop it starts. Arguments:
the foveal executable, the fixture editor, then the scenarios to run (all
when none is named), in turn against the same editor. The editor holds 100,000
labels beside its text view: a search of its whole tree takes the editor
longer than foveal waits for any one call. Every method call on the
accessibility bus is watched with dbus-monitor, so the checks count what
foveal asks of the editor instead of timing it.

Prints one line per check and a closing "N passed, N failed" line; exits
non-zero when any check failed.
"""

import json
import os
import re
import subprocess
import sys
import threading
import uuid

from gi.repository import Gio, GLib

import foveal_checks
from foveal_checks import Child, await_ready, settle

FOVEAL, FIXTURE = sys.argv[1], sys.argv[2]
NOTES_ID = "org.gnome.TextEditor"  # the one id the content gate opens for on Linux
REQUEST = {"contentApps": [NOTES_ID.lower()]}
TEXT = "Dear diary,\nwörld 👋 of foveal\n𠀀 third line"  # the fixture's text
LABELS = 100_000
STEADY_REQUESTS = 20
# Across the steady requests, at most two calls that walk the editor's whole
# tree (one to find the focus, one to find the window's document): what foveal
# may need once per window and focus, should something it relies on change
# while they run. A foveal that searches on every request sends at least one
# per request.
STEADY_SEARCH_LIMIT = 2
# Selections cycled through the steady requests (start, end, selected text),
# so that each reply shows a fresh read of the editor, not a remembered one.
SELECTIONS = [(12, 19, "wörld 👋"), (0, 4, "Dear"), (20, 31, "of foveal\n𠀀"), (len(TEXT), len(TEXT), "")]
MARK_INTERFACE = "org.foveal.HugeTreeCheck"


def check(name, condition, detail=""):
    foveal_checks.check(name, condition, detail[:2000])


def captured(selection):
    return {"status": "captured", "body": TEXT, "selection": selection, "truncated": False}


def work_log(name):
    return open(os.path.join(os.environ["FOVEAL_TEST_WORK"], name), "a")


def accessibility_bus_address():
    session = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    return session.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", None,
                             GLib.VariantType.new("(s)"), Gio.DBusCallFlags.NONE, 2000, None).unpack()[0]


def names_of(connection, pid):
    """The bus names owned by the process's connections."""
    def ask(method, arguments, reply_type):
        return connection.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method,
                                    arguments, GLib.VariantType.new(reply_type), Gio.DBusCallFlags.NONE, 2000,
                                    None).unpack()[0]
    owned = set()
    for name in ask("ListNames", None, "(as)"):
        try:
            if ask("GetConnectionUnixProcessID", GLib.Variant("(s)", (name,)), "(u)") == pid:
                owned.add(name)
        except GLib.Error:  # gone meanwhile
            pass
    return owned


HEADER = re.compile(r"^(method call|signal|method return|error) time=\S+ sender=(\S+) -> destination=(.*?) serial=")
ADDRESS = re.compile(r"path=([^;]*); interface=([^;]*); member=(\S+)")


class Message:
    def __init__(self, kind, sender, destination, path, interface, member):
        self.kind, self.sender, self.destination = kind, sender, destination
        self.path, self.interface, self.member = path, interface, member
        self.body = []

    def says(self, text):
        return any(text in line for line in self.body)

    def __repr__(self):
        return "%s %s->%s %s.%s" % (self.kind, self.sender, self.destination, self.interface, self.member)


class BusMonitor:
    """dbus-monitor on the accessibility bus, its messages parsed as they
    come. `mark` puts a signal of this check's own on the bus and waits for
    the monitor to show it: what the monitor showed before it was sent on the
    bus before the mark was."""

    def __init__(self, address):
        self.connection = Gio.DBusConnection.new_for_address_sync(
            address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
            None, None)
        self.messages = []
        self.changed = threading.Condition()
        self.log = work_log("dbus-monitor.log")
        self.process = subprocess.Popen(
            ["dbus-monitor", "--address", address, "type='method_call'",
             "type='signal',interface='org.a11y.atspi.Event.Object',member='StateChanged',arg0='focused'",
             "type='signal',interface='%s'" % MARK_INTERFACE],
            stdout=subprocess.PIPE, stderr=self.log, text=True, encoding="utf-8", errors="replace")
        self.reader = threading.Thread(target=self.read, daemon=True)
        self.reader.start()
        # The monitor is listening once it shows a mark.
        self.mark()

    def read(self):
        current = None
        for line in self.process.stdout:
            self.log.write(line)
            line = line.rstrip("\n")
            header = HEADER.match(line)
            if header:
                address = ADDRESS.search(line)
                current = Message(header.group(1), header.group(2), header.group(3),
                                  *(address.groups() if address else ("", "", "")))
                with self.changed:
                    self.messages.append(current)
                    self.changed.notify_all()
            elif current is not None:
                current.body.append(line.strip())
                with self.changed:
                    self.changed.notify_all()

    def wait_for(self, start, condition, timeout=30):
        """The index of the first message from `start` on that meets the
        condition; None when none did in time."""
        found = []

        def seen():
            for i in range(start, len(self.messages)):
                if condition(self.messages[i]):
                    found.append(i)
                    return True
            return False

        with self.changed:
            self.changed.wait_for(seen, timeout)
        return found[0] if found else None

    def mark(self):
        """Where the messages sent on the bus from now on begin."""
        # Until the monitor is listening (just after it starts) a mark goes
        # unseen; another one is sent then.
        for _ in range(60):
            token = uuid.uuid4().hex
            with self.changed:
                start = len(self.messages)
            self.connection.emit_signal(None, "/org/foveal/HugeTreeCheck", MARK_INTERFACE, "Mark",
                                        GLib.Variant("(s)", (token,)))
            self.connection.flush_sync(None)
            # The token comes in the body line after the header.
            index = self.wait_for(start, lambda m: m.interface == MARK_INTERFACE and m.says(token), timeout=0.5)
            if index is not None:
                return index
        raise RuntimeError("dbus-monitor did not show the check's mark")

    def between(self, start, end):
        with self.changed:
            return list(self.messages[start:end])

    def close(self):
        self.process.terminate()
        self.process.wait()
        self.reader.join(timeout=10)
        self.connection.close_sync(None)
        self.log.close()


def calls_to(messages, names, interface=None, member=None):
    return [m for m in messages if m.kind == "method call" and m.destination in names
            and (interface is None or m.interface == interface) and (member is None or m.member == member)]


def is_document_search(message):
    # Toolkits compare interface names without regard to case.
    return message.member == "GetMatches" and any('"document"' in line.lower() for line in message.body)


def searches(messages, names):
    """The calls to the application that cost it a walk over its whole tree
    (each search, and the whole cache of a toolkit that keeps one), and
    those of them that look for anything but the window's document (a search
    for objects with the Document interface)."""
    found = (calls_to(messages, names, "org.a11y.atspi.Collection", "GetMatches")
             + calls_to(messages, names, "org.a11y.atspi.Cache", "GetItems"))
    return found, [m for m in found if not is_document_search(m)]


def shown(messages):
    """The calls, their paths and arguments, for a failure's detail."""
    return "; ".join("%s %s.%s(%s)" % (m.path, m.interface, m.member, " ".join(m.body)) for m in messages)


def counted(messages):
    """Calls by interface and member, for the report."""
    tally = {}
    for m in messages:
        if m.kind == "method call":
            key = "%s.%s" % (m.interface, m.member)
            tally[key] = tally.get(key, 0) + 1
    return ", ".join("%s %d" % item for item in sorted(tally.items()))


class Foveal(Child):
    def __init__(self):
        self.log = work_log("foveal.log")
        super().__init__([FOVEAL], stderr=self.log)

    def close(self):
        status = super().close()
        self.log.close()
        return status


def start_fixture():
    # The editor offers no direct connection of its own, as Qt and GTK 4
    # applications do not: every call foveal makes to it goes over the bus,
    # where the monitor sees it. GTK 3's bridge offers one only on a socket
    # in the runtime folder, which this one cannot create.
    blocker = os.path.join(os.environ["FOVEAL_TEST_WORK"], "no-runtime-folder")
    open(blocker, "w").close()
    env = dict(os.environ, XDG_RUNTIME_DIR=os.path.join(blocker, "runtime"))
    with work_log("fixture.log") as log:
        fixture = Child(["/usr/bin/python3", FIXTURE, "--app-id", NOTES_ID, "--title", "Huge tree",
                         "--labels", str(LABELS)], stderr=log, env=env)
    return fixture, await_ready(fixture)


class Desktop:
    """The monitor, the editor with its huge tree and foveal, once foveal
    has read the editor's focused text view."""

    def __init__(self):
        self.monitor = BusMonitor(accessibility_bus_address())
        self.fixture, pid = start_fixture()
        self.foveal = Foveal()
        self.editor = names_of(self.monitor.connection, pid)
        check("the editor is on the accessibility bus", bool(self.editor), repr(self.editor))
        # foveal listens to focus events once it answered; the focus then
        # moves away and back, so that the editor says where it is.
        self.foveal.ask(REQUEST)
        self.fixture.send("focus entry")
        self.fixture.send("focus text")
        self.fixture.send("select 12 19")
        reply = settle(self.foveal, REQUEST, lambda r: r.get("content") == captured("wörld 👋"), attempts=200)
        check("the focused text view of a window with %d labels is read" % LABELS,
              reply.get("pid") == pid and reply.get("content") == captured("wörld 👋"), json.dumps(reply))

    def close(self):
        self.foveal.close()
        self.fixture.send("quit")
        self.fixture.close()
        self.monitor.close()


def scenario_steady(desktop):
    """Requests while the focus stays: each one's content captured, and
    the editor not searched on each."""
    monitor, editor = desktop.monitor, desktop.editor
    start = monitor.mark()
    replies = []
    for i in range(STEADY_REQUESTS):
        begin, end, selected = SELECTIONS[i % len(SELECTIONS)]
        desktop.fixture.send("select %d %d" % (begin, end))
        replies.append((selected, desktop.foveal.ask(REQUEST)))
    steady = monitor.between(start, monitor.mark())
    wrong = [(i, r) for i, (selected, r) in enumerate(replies) if r.get("content") != captured(selected)]
    check("each of %d requests captures the text and selection exactly" % STEADY_REQUESTS, not wrong,
          json.dumps(wrong[:3]))
    text_reads = calls_to(steady, editor, "org.a11y.atspi.Text")
    # Each reply holds a fresh selection, so each request read the text:
    # calls the monitor does not show would mean the counts below see
    # nothing (foveal talking to the editor some other way).
    check("the monitor shows foveal reading the text on every request", len(text_reads) >= STEADY_REQUESTS,
          "%d Text calls; all calls: %s" % (len(text_reads), counted(steady)))
    every, for_focus = searches(steady, editor)
    print("     calls to the editor: " + counted(calls_to(steady, editor)))
    check("at most %d tree-wide calls across %d requests" % (STEADY_SEARCH_LIMIT, STEADY_REQUESTS),
          len(every) <= STEADY_SEARCH_LIMIT,
          "%d, %d of them not for the document: %s" % (len(every), len(for_focus), shown(every[:2])))


def scenario_focus_moves(desktop):
    """The focus moves within the window: the focus event says where it
    is, and the next request reads the object it names."""
    monitor, editor, fixture = desktop.monitor, desktop.editor, desktop.fixture

    def move(command, content, shows):
        """Moves the focus; the very next request, sent once the editor's
        focus event is on the bus, must show `content` without a tree-wide
        call for the focus, and at most one search for the document."""
        begin = monitor.mark()
        fixture.send(command)
        event = monitor.wait_for(begin, lambda m: m.kind == "signal" and m.sender in editor
                                 and m.member == "StateChanged" and m.body[:2] == ['string "focused"', "int32 1"])
        check("the editor announces the move (%s)" % command, event is not None)
        reply = desktop.foveal.ask(REQUEST)
        step = monitor.between(begin, monitor.mark())
        every, for_focus = searches(step, editor)
        print("     calls to the editor: " + counted(calls_to(step, editor)))
        check(shows, reply.get("content") == content, json.dumps(reply))
        check("the focus event said where the focus is: no tree-wide call for it (%s)" % command, not for_focus,
              "%d tree-wide calls not for the document: %s" % (len(for_focus), shown(for_focus[:2])))
        check("at most one search for the document (%s)" % command, len(every) - len(for_focus) <= 1,
              "%d searches for the document: %s" % (len(every) - len(for_focus), shown(every[:2])))

    move("focus entry", {"status": "unsupported", "body": "", "selection": "", "truncated": False},
         "the entry is read at once, and it is no text area")
    # The selection changes while the entry has the focus: the text view's
    # reply after the focus comes back is a fresh read.
    fixture.send("select 0 4")
    move("focus text", captured("Dear"), "the text view is read at once, with its new selection")
    reply = settle(desktop.foveal, REQUEST, lambda r: r.get("content") == captured("Dear"), attempts=200)
    check("the text view's new selection is read in the end", reply.get("content") == captured("Dear"),
          json.dumps(reply))


SCENARIOS = {
    "steady": scenario_steady,
    "focus_moves": scenario_focus_moves,
}


def main():
    scenarios = foveal_checks.scenarios_named(SCENARIOS, sys.argv[3:])
    # The editor takes long to fill its window: one desktop serves every
    # scenario named, in order.
    desktop = Desktop()
    try:
        for name, scenario in scenarios:
            print("== " + name)
            foveal_checks.run_scenario(name, scenario, desktop)
    finally:
        desktop.close()
    sys.exit(foveal_checks.summary())


if __name__ == "__main__":
    main()
