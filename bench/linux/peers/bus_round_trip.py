#!/usr/bin/python3
"""The round trip foveal's lock check makes at every request, alone, in one
long-running process: for each line in, org.freedesktop.DBus.GetId to the
session bus daemon and, where the desktop has a system bus
(DBUS_SYSTEM_BUS_ADDRESS, or /run/dbus/system_bus_socket), to that one too,
both sent at once and awaited together, through libdbus; one JSON line out
({"buses": N}). It names no window: beside the compositor's answer it shows
what the lock check adds to a request."""

import json
import os
import sys

import dbus
import dbus.mainloop.glib
from gi.repository import GLib

main_loop = dbus.mainloop.glib.DBusGMainLoop()
buses = [dbus.SessionBus(mainloop=main_loop)]
if os.environ.get("DBUS_SYSTEM_BUS_ADDRESS") or os.path.exists("/run/dbus/system_bus_socket"):
    try:
        buses.append(dbus.SystemBus(mainloop=main_loop))
    except dbus.DBusException:
        pass
daemons = [bus.get_object("org.freedesktop.DBus", "/org/freedesktop/DBus", introspect=False) for bus in buses]
context = GLib.MainContext.default()


def round_trip():
    answered = []
    for daemon in daemons:
        daemon.GetId(dbus_interface="org.freedesktop.DBus", timeout=5, reply_handler=lambda _id: answered.append(1),
                     error_handler=lambda error: answered.append(error))
    while len(answered) < len(daemons):
        context.iteration(True)
    errors = [str(item) for item in answered if item != 1]
    return {"error": errors[0]} if errors else {"buses": len(daemons)}


for _line in sys.stdin:
    sys.stdout.write(json.dumps(round_trip()) + "\n")
    sys.stdout.flush()
