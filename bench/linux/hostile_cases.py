#!/usr/bin/python3
"""What hostile clients of the accessibility and session buses cost a
request, foveal beside an earlier build in the same run, on the X11 desktop
bench/linux/hostile-bench.sh starts:

- slow: the application in front (tests/linux/fixtures/hostile_app.py)
  answers every call after 240 ms, its focused text 60 levels below its
  window: the time of `{}` and of a content request;
- churn: four processes claim and release names on the session bus as fast
  as it lets them: how many requests on the unlocked desktop say "locked",
  and their median time;
- flood: eight processes send the accessibility bus focus events as fast as
  it takes them, while foveal is asked every 100 ms: the median and worst
  request, and the rate of the flood;
- title: the front window's accessible name is 100 MB: the time of a
  request and foveal's peak resident size;
- names: every half second a new connection the registry lists names its
  application with 4 MB, while the window in front is one the registry does
  not list (so its list is read at every request): foveal's resident size
  over 60 requests;
- ownflood: four processes flood foveal's own session-bus connection for
  30 s, foveal asked every second: the replies that said locked during the
  flood, and after it (asked every 100 ms) until the first that did not.

Requests to the two builds are interleaved. Each line gives the times in
milliseconds.

usage: hostile_cases.py HOSTILE_APP FOVEAL [FOVEAL_BEFORE] [--cases NAME...]
"""

import argparse
import json
import multiprocessing
import os
import statistics
import subprocess
import sys
import time

# The hostile-client check's own pieces: the application and the churn are
# the ones the test counts, the children guarded alike.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "linux"))
from hostile_clients import GuardedChild, churn_names, start_hostile  # noqa: E402

NOTES_ID = "org.gnome.TextEditor"
CONTENT = {"contentApps": [NOTES_ID.lower()]}
GUARD_SECONDS = 120
# Processes that send the focus flood: together about 90,000 events a second
# on an idle machine of 15 processors.
FLOODERS = 8


class Foveal(GuardedChild):
    def __init__(self, argv):
        super().__init__(argv, GUARD_SECONDS, stderr=subprocess.DEVNULL)

    def timed(self, request):
        started = time.monotonic()
        reply = json.loads(self.send(json.dumps(request)))
        return (time.monotonic() - started) * 1000, reply

    def status_kib(self, key):
        with open("/proc/%d/status" % self.process.pid) as status:
            for line in status:
                if line.startswith(key + ":"):
                    return int(line.split()[1])
        return 0

    def peak_kib(self):
        return self.status_kib("VmHWM")

    def resident_kib(self):
        return self.status_kib("VmRSS")


def hostile(app_path, *options):
    app, _ = start_hostile(app_path, NOTES_ID, GUARD_SECONDS, *options, stderr=subprocess.DEVNULL)
    return app


def close_all(app, foveals):
    """Ends the foveals first, then the application they were asked about."""
    for foveal in foveals:
        foveal.close()
    app.send("quit")
    app.close()


def median(values):
    return statistics.median(values) if values else float("nan")


def show(case, builds, results):
    for (name, _), result in zip(builds, results):
        print("%-8s %-7s %s" % (case, name, result))


def slow(app_path, builds, rounds=5):
    app = hostile(app_path, "--delay-ms", "240", "--depth", "60")
    foveals = [Foveal([path]) for _, path in builds]
    try:
        for foveal in foveals:
            foveal.timed({})
        app.send("focus")
        time.sleep(0.5)
        times = [{"{}": [], "content": [], "status": []} for _ in foveals]
        for _ in range(rounds):
            for foveal, spent in zip(foveals, times):
                spent["{}"].append(foveal.timed({})[0])
                took, reply = foveal.timed(CONTENT)
                spent["content"].append(took)
                spent["status"].append(reply.get("content", {}).get("status", reply.get("reason", "-")))
        show("slow", builds, ["{}: median %.0f, worst %.0f; content (text 60 levels deep): median %.0f, worst %.0f "
                              "(%s)" % (median(t["{}"]), max(t["{}"]), median(t["content"]), max(t["content"]),
                                        " ".join(t["status"])) for t in times])
    finally:
        close_all(app, foveals)


def churn(app_path, builds, requests=10):
    app = hostile(app_path)
    foveals = [Foveal([path]) for _, path in builds]
    stop = multiprocessing.Event()
    churners = [multiprocessing.Process(target=churn_names, args=(i, stop)) for i in range(4)]
    try:
        for foveal in foveals:
            foveal.timed({})
        for churner in churners:
            churner.start()
        time.sleep(1)
        results = [[] for _ in foveals]
        for _ in range(requests):
            for foveal, result in zip(foveals, results):
                result.append(foveal.timed({}))
            time.sleep(0.5)
        show("churn", builds, ["%d of %d said locked; median %.1f, worst %.1f"
                               % (sum(1 for _, reply in r if reply.get("reason") == "locked"), len(r),
                                  median([t for t, _ in r]), max(t for t, _ in r)) for r in results])
    finally:
        stop.set()
        for churner in churners:
            churner.join()
        close_all(app, foveals)


def flood_focus(address, stop, sent):
    import dbus
    import dbus.lowlevel
    bus = dbus.bus.BusConnection(address)
    # One message sent again and again: building each anew is what bounds a
    # Python sender's rate.
    signal = dbus.lowlevel.SignalMessage("/org/example/flood", "org.a11y.atspi.Event.Object", "StateChanged")
    signal.append("focused", dbus.Int32(1), dbus.Int32(0), dbus.Int32(0, variant_level=1),
                  dbus.Dictionary({}, signature="sv"))
    count = 0
    while not stop.is_set():
        for _ in range(1000):
            bus.send_message(signal)
        count += 1000
        bus.flush()
    with sent.get_lock():
        sent.value += count


def accessibility_address():
    return subprocess.run(["dbus-send", "--session", "--print-reply=literal", "--dest=org.a11y.Bus", "/org/a11y/bus",
                           "org.a11y.Bus.GetAddress"], check=True, stdout=subprocess.PIPE, text=True).stdout.strip()


def flood(app_path, builds, seconds=6.0):
    app = hostile(app_path)
    foveals = [Foveal([path]) for _, path in builds]
    stop = multiprocessing.Event()
    sent = multiprocessing.Value("q", 0)
    address = accessibility_address()
    flooders = [multiprocessing.Process(target=flood_focus, args=(address, stop, sent)) for _ in range(FLOODERS)]
    try:
        for foveal in foveals:
            foveal.timed(CONTENT)
        quiet = [[foveal.timed(CONTENT)[0] for _ in range(10)] for foveal in foveals]
        for flooder in flooders:
            flooder.start()
        started = time.monotonic()
        time.sleep(1)
        results = [[] for _ in foveals]
        while time.monotonic() - started < seconds:
            for foveal, result in zip(foveals, results):
                result.append(foveal.timed(CONTENT))
            time.sleep(0.1)
        stop.set()
        for flooder in flooders:
            flooder.join()
        rate = sent.value / (time.monotonic() - started)
        show("flood", builds, ["quiet median %.1f; flooded (%.0f focus events/s): median %.1f, worst %.1f, "
                               "%d of %d captured" % (median(q), rate, median([t for t, _ in r]), max(t for t, _ in r),
                                                      sum(1 for _, reply in r
                                                          if reply.get("content", {}).get("status") == "captured"),
                                                      len(r)) for q, r in zip(quiet, results)])
    finally:
        stop.set()
        close_all(app, foveals)


def title(app_path, builds, megabytes=100, requests=5):
    app = hostile(app_path, "--title-bytes", str(megabytes * 1000 * 1000))
    foveals = [Foveal([path]) for _, path in builds]
    try:
        results = [[] for _ in foveals]
        for _ in range(requests):
            for foveal, result in zip(foveals, results):
                result.append(foveal.timed({}))
        show("title", builds, ["%d MB title: median %.0f, worst %.0f; title reported %d characters; peak %d KiB"
                               % (megabytes, median([t for t, _ in r]), max(t for t, _ in r),
                                  len(r[-1][1].get("title", "")), foveal.peak_kib())
                               for foveal, r in zip(foveals, results)])
    finally:
        close_all(app, foveals)


def named_connections(address, megabytes, stop):
    """Every half second a new connection to the accessibility bus that the
    registry lists, naming its application with `megabytes` MB."""
    import dbus
    import dbus.lowlevel
    import dbus.mainloop.glib
    from gi.repository import GLib
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    name = "N" * (megabytes * 1000 * 1000)
    connections = []
    loop = GLib.MainLoop()

    def answer(bus, message):
        if message.get_type() != 1 or message.get_destination() != bus.get_unique_name():
            return dbus.lowlevel.HANDLER_RESULT_NOT_YET_HANDLED
        if message.get_member() == "Get":
            reply = dbus.lowlevel.MethodReturnMessage(message)
            reply.append(dbus.String(name, variant_level=1), signature="v")
        elif message.get_member() == "GetChildren":
            reply = dbus.lowlevel.MethodReturnMessage(message)
            reply.append(dbus.Array([], signature="(so)"))
        else:
            reply = dbus.lowlevel.ErrorMessage(message, "org.freedesktop.DBus.Error.UnknownMethod", "no")
        bus.send_message(reply)
        return dbus.lowlevel.HANDLER_RESULT_HANDLED

    def another():
        if stop.is_set():
            loop.quit()
            return False
        bus = dbus.bus.BusConnection(address)
        bus.add_message_filter(answer)
        registry = dbus.Interface(bus.get_object("org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root",
                                                 introspect=False), "org.a11y.atspi.Socket")
        registry.Embed(dbus.Struct((bus.get_unique_name(), dbus.ObjectPath("/org/a11y/atspi/accessible/root")),
                                   signature="so"), timeout=10)
        connections.append(bus)
        return True

    GLib.timeout_add(500, another)
    loop.run()


def names(app_path, builds, requests=60, megabytes=4):
    # The window in front has no accessible tree the registry lists: foveal
    # reads the list again at every request.
    app = hostile(app_path, "--no-embed")
    foveals = [Foveal([path]) for _, path in builds]
    stop = multiprocessing.Event()
    namer = multiprocessing.Process(target=named_connections, args=(accessibility_address(), megabytes, stop))
    try:
        for foveal in foveals:
            foveal.timed({})
        start = [foveal.resident_kib() for foveal in foveals]
        namer.start()
        for _ in range(requests):
            for foveal in foveals:
                foveal.timed({})
            time.sleep(0.5)
        show("names", builds, ["%d requests, a new listed connection named with %d MB every 0.5 s: resident "
                               "%d -> %d KiB, peak %d KiB" % (requests, megabytes, first, foveal.resident_kib(),
                                                              foveal.peak_kib())
                               for first, foveal in zip(start, foveals)])
    finally:
        stop.set()
        namer.join(timeout=5)
        if namer.is_alive():
            namer.kill()
        close_all(app, foveals)


def flood_connections(destinations, stop, sent):
    """Sends the session bus connections `destinations` signals they never
    asked for, as fast as the bus takes them, until `stop` is set. Each is
    a message of its own: libdbus sends a message once."""
    import dbus
    import dbus.lowlevel
    # A connection of its own: a shared one made before the fork would be
    # the same socket in every flooder.
    bus = dbus.bus.BusConnection(os.environ["DBUS_SESSION_BUS_ADDRESS"])
    count = 0
    while not stop.is_set():
        for _ in range(200):
            for destination in destinations:
                signal = dbus.lowlevel.SignalMessage("/org/example/Flood", "org.example.Flood", "Noise")
                signal.set_destination(destination)
                signal.append("flood")
                bus.send_message(signal)
        count += 200 * len(destinations)
        bus.flush()
    with sent.get_lock():
        sent.value += count


def session_connections_of(pid):
    import dbus
    bus = dbus.bus.BusConnection(os.environ["DBUS_SESSION_BUS_ADDRESS"])
    daemon = bus.get_object("org.freedesktop.DBus", "/org/freedesktop/DBus")
    names = []
    for name in daemon.ListNames(dbus_interface="org.freedesktop.DBus"):
        if name.startswith(":"):
            try:
                if daemon.GetConnectionUnixProcessID(name, dbus_interface="org.freedesktop.DBus") == pid:
                    names.append(str(name))
            except dbus.DBusException:
                continue
    bus.close()
    return names


def own_flood(app_path, builds, seconds=30.0):
    """Four processes flood foveal's own session-bus connection (each
    build's) for `seconds` while each is asked every second: how many
    replies said locked during the flood (right: it fails closed), and how
    many after it ended, asked every 100 ms until one did not (each should
    be right at once)."""
    app = hostile(app_path)
    foveals = [Foveal([path]) for _, path in builds]
    stop = multiprocessing.Event()
    sent = multiprocessing.Value("q", 0)
    try:
        for foveal in foveals:
            foveal.timed({})
        destinations = [name for foveal in foveals for name in session_connections_of(foveal.process.pid)]
        flooders = [multiprocessing.Process(target=flood_connections, args=(destinations, stop, sent))
                    for _ in range(4)]
        for flooder in flooders:
            flooder.start()
        started = time.monotonic()
        during = [[] for _ in foveals]
        while time.monotonic() - started < seconds:
            for foveal, replies in zip(foveals, during):
                replies.append(foveal.timed({})[1])
            time.sleep(1)
        stop.set()
        for flooder in flooders:
            flooder.join()
        flooded_for = time.monotonic() - started
        after = [None] * len(foveals)
        for asked in range(1, 601):
            for i, foveal in enumerate(foveals):
                if after[i] is None and foveal.timed({})[1].get("reason") != "locked":
                    after[i] = asked - 1
            if all(count is not None for count in after):
                break
            time.sleep(0.1)
        show("ownflood", builds, ["%d messages sent in %.0f s: %d of %d replies locked during it; "
                                  "after it, %s locked before the first right one (asked every 0.1 s)"
                                  % (sent.value, flooded_for, sum(1 for r in replies if r.get("reason") == "locked"),
                                     len(replies), "more than 600" if count is None else "%d replies" % count)
                                  for replies, count in zip(during, after)])
    finally:
        stop.set()
        close_all(app, foveals)


CASES = {"slow": slow, "churn": churn, "flood": flood, "title": title, "names": names, "ownflood": own_flood}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("hostile_app")
    parser.add_argument("foveal")
    parser.add_argument("before", nargs="?")
    parser.add_argument("--cases", nargs="+", default=list(CASES), choices=list(CASES))
    options = parser.parse_args()
    builds = [("after", options.foveal)] + ([("before", options.before)] if options.before else [])
    for case in options.cases:
        CASES[case](options.hostile_app, builds)
        sys.stdout.flush()
    return 0


if __name__ == "__main__":
    sys.exit(main())
