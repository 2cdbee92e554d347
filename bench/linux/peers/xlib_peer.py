#!/usr/bin/python3
"""python-xlib in one long-running process: for each line in, the active
window (_NET_ACTIVE_WINDOW), its name (_NET_WM_NAME, else WM_NAME), class
(WM_CLASS) and pid (_NET_WM_PID), as one JSON line out ({"pid", "title",
"name", "window"}), as foveal's benchmark drives every approach."""

import json
import sys

from Xlib import X, display

connection = display.Display()
root = connection.screen().root
ACTIVE = connection.intern_atom("_NET_ACTIVE_WINDOW")
NAME = connection.intern_atom("_NET_WM_NAME")
UTF8 = connection.intern_atom("UTF8_STRING")
PID = connection.intern_atom("_NET_WM_PID")


def active_window():
    active = root.get_full_property(ACTIVE, X.AnyPropertyType)
    if active is None or not active.value or active.value[0] == 0:
        return {}
    window = connection.create_resource_object("window", active.value[0])
    name = window.get_full_property(NAME, UTF8)
    title = name.value.decode("utf-8", "replace") if name is not None else window.get_wm_name()
    wm_class = window.get_wm_class()
    pid = window.get_full_property(PID, X.AnyPropertyType)
    return {"pid": int(pid.value[0]) if pid is not None else None, "title": title,
            "name": wm_class[1] if wm_class else None, "window": active.value[0]}


for _line in sys.stdin:
    try:
        reply = active_window()
    except Exception as error:  # a window that went away between the calls
        reply = {"error": str(error)}
    sys.stdout.write(json.dumps(reply, ensure_ascii=False) + "\n")
    sys.stdout.flush()
