#!/usr/bin/python3
"""Checks of glance's accessibility runtime on a running (virtual) desktop.

Run by tests/linux/runtime_test.sh inside the desktop it starts. Arguments:
the glance executable, the fixture editor, then the scenarios to run (all
when none is named). Each scenario starts what it needs and ends it, so one
failing does not spoil the next. Prints one line per check and a closing
"N passed, N failed" line; exits non-zero when any check failed.
"""

import json
import os
import sys

import glance_checks
from glance_checks import Child, settle

GLANCE, FIXTURE = sys.argv[1], sys.argv[2]
NOTES_ID = "org.gnome.TextEditor"  # the one id the content gate opens for on Linux
REQUEST = {"contentApps": [NOTES_ID.lower()]}
BODY_LIMIT = 12288
SELECTION_LIMIT = 4096

def check(name, condition, detail=""):
    glance_checks.check(name, condition, detail[:2000])


class Glance(Child):
    def __init__(self):
        self.log = open(os.path.join(os.environ["GLANCE_TEST_WORK"], "glance.log"), "a")
        super().__init__([GLANCE], stderr=self.log)

    def close(self):
        status = super().close()
        self.log.close()
        return status


def start_fixture(*arguments):
    with open(os.path.join(os.environ["GLANCE_TEST_WORK"], "fixture.log"), "a") as log:
        fixture = Child(["/usr/bin/python3", FIXTURE, *arguments], stderr=log)
    ready = fixture.read()
    if not ready.startswith("ready "):
        raise SystemExit("fixture did not start: %r" % ready)
    return fixture, int(ready.split()[1])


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
    line = "line %07d: wörld 👋 of glance 𠀀 ends\n"
    count = characters // len(line % 0) + 1
    return "".join(line % i for i in range(count))


def scenario_large_document():
    """A text far longer than any excerpt: the first 12,288 bytes of the
    body and the first 4,096 of a selection deep inside it come back, cut
    at whole scalars and marked truncated, and the selection is the one the
    editor holds, counted in its own characters."""
    text = large_text(4_500_000)
    path = os.path.join(os.environ["GLANCE_TEST_WORK"], "large.txt")
    with open(path, "w", encoding="utf-8") as file:
        file.write(text)
    fixture, pid = start_fixture("--app-id", NOTES_ID, "--title", "Large", "--text-file", path)
    glance = Glance()
    try:
        start = len(text) - 10_000 + 3
        end = start + 5_000
        fixture.send("select %d %d" % (start, end))
        reply = settle(glance, REQUEST, lambda r: r.get("pid") == pid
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
        reply = settle(glance, REQUEST, lambda r: r.get("content", {}).get("selection") == "")
        content = reply.get("content", {})
        check("a caret near its end selects nothing",
              content.get("status") == "captured" and content.get("selection") == ""
              and content.get("body") == clipped(text, BODY_LIMIT), json.dumps(content)[:300])
        # A selection reaching the very end of the text.
        fixture.send("select %d %d" % (len(text) - 40, len(text)))
        reply = settle(glance, REQUEST, lambda r: r.get("content", {}).get("selection") == text[-40:])
        check("a selection that ends where the text ends",
              reply.get("content", {}).get("selection") == text[-40:], json.dumps(reply.get("content"))[:300])
    finally:
        glance.close()
        fixture.send("quit")
        fixture.close()
        os.remove(path)


def scenario_small_document():
    """The usual short text, as a baseline for the large one: captured whole,
    the selection counted in the editor's characters across letters of two
    UTF-16 units."""
    text = "Dear diary,\nwörld 👋 of glance\n𠀀 third line"
    fixture, pid = start_fixture("--app-id", NOTES_ID, "--title", "Small")
    glance = Glance()
    try:
        cases = [(12, 19, "wörld 👋"), (20, 31, "of glance\n𠀀"), (0, len(text), text), (len(text), len(text), "")]
        for start, end, expected in cases:
            fixture.send("select %d %d" % (start, end))
            reply = settle(glance, REQUEST, lambda r: r.get("pid") == pid
                           and r.get("content", {}).get("selection") == expected)
            content = reply.get("content", {})
            check("selection %d..%d" % (start, end),
                  content == {"status": "captured", "body": text, "selection": expected, "truncated": False},
                  json.dumps(reply))
    finally:
        glance.close()
        fixture.send("quit")
        fixture.close()


def accessibility_bus():
    """A connection to the session's accessibility bus, through the GLib
    bindings the fixture uses too."""
    import gi
    from gi.repository import Gio, GLib
    session = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    address = session.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", None,
                                GLib.VariantType.new("(s)"), Gio.DBusCallFlags.NONE, 2000, None).unpack()[0]
    flags = Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION
    return Gio.DBusConnection.new_for_address_sync(address, flags, None, None)


def bus_call(connection, method, arguments, reply_type):
    from gi.repository import Gio, GLib
    return connection.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus" +
                                ("" if method != "GetAllMatchRules" else ".Debug.Stats"), method, arguments,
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


def scenario_subscriptions():
    """glance hears, of the applications' events, only those it uses: the
    focus moving and the names of applications coming and going, not every
    change of every application's tree, properties and states."""
    fixture, pid = start_fixture("--app-id", NOTES_ID, "--title", "Events")
    glance = Glance()
    connection = accessibility_bus()
    try:
        reply = settle(glance, REQUEST, lambda r: r.get("content", {}).get("status") == "captured")
        check("glance reads the editor", reply.get("content", {}).get("status") == "captured", json.dumps(reply))
        names, rules = match_rules_of(connection, glance.process.pid)
        check("glance is on the accessibility bus", len(names) >= 1, repr(names))
        compact = [rule.replace(" ", "") for rule in rules]

        def has(*parts):
            return any(all(part in rule for part in parts) for rule in compact)

        check("it follows the focus", has("member='StateChanged'", "arg0='focused'"), repr(rules))
        for member in ("ChildrenChanged", "PropertyChange", "AddAccessible", "RemoveAccessible"):
            check("it does not subscribe to %s" % member, not has("member='%s'" % member), repr(rules))
        check("it does not subscribe to every state change",
              not any("member='StateChanged'" in rule and "arg0=" not in rule and "arg0path=" not in rule
                      for rule in compact), repr(rules))
    finally:
        connection.close_sync(None)
        glance.close()
        fixture.send("quit")
        fixture.close()


SCENARIOS = {
    "subscriptions": scenario_subscriptions,
    "small_document": scenario_small_document,
    "large_document": scenario_large_document,
}


def main():
    names = sys.argv[3:] or list(SCENARIOS)
    for name in names:
        if name not in SCENARIOS:
            raise SystemExit("no scenario %r (there are: %s)" % (name, ", ".join(SCENARIOS)))
    for name in names:
        print("== " + name)
        try:
            SCENARIOS[name]()
        except Exception as error:  # one broken scenario must not hide the others
            check(name + " ran to its end", False, repr(error))
    sys.exit(glance_checks.summary())


if __name__ == "__main__":
    main()
