#!/usr/bin/env python3
"""A parent application in a few lines: asks foveal once a second and prints
what the user is looking at.

    python3 ask_every_second.py [--count N] [COMMAND [ARGS...]]
    python3 examples/parents/ask_every_second.py build/foveal-sim examples/textedit.json

COMMAND defaults to ``foveal`` on PATH.
"""

import re
import sys
import time
from pathlib import Path

try:
    from foveal import Foveal, FovealError, Reply
except ImportError:
    # Not installed with pip: the client in this repository, else the one the
    # foveal package installs beside these examples (they sit in
    # share/doc/foveal/examples/parents/, the client in share/foveal/).
    here = Path(__file__).resolve().parent
    sys.path[:0] = [str(here.parents[1] / "clients" / "python" / "src"),
                    str(here.parents[3] / "foveal" / "clients" / "python")]
    from foveal import Foveal, FovealError, Reply

WHY = {
    "locked": "the screen is locked",
    "no-window": "no window that can be read",
    "excluded": "an excluded application",
    "permission": "no accessibility permission",
    "unavailable": "the request was refused",
}


def cut(text: str, length: int) -> str:
    """The first characters of a text, on one line."""
    line = re.sub(r"\s+", " ", text).strip()
    return line[:length] + "…" if len(line) > length else line


def describe(reply: Reply) -> str:
    if "appId" not in reply:
        return "no application in front" if reply["reason"] == "no-window" else WHY.get(reply["reason"], reply["reason"])
    parts = [reply["appName"]]
    if reply["browser"]:
        parts.append("(a web browser: its name only)")
    if "title" in reply:
        parts.append(reply["title"] or "(untitled)")
    if "reason" in reply:
        parts.append(f"({WHY[reply['reason']]})")
    content = reply.get("content")
    if content and content["status"] == "captured":
        selected = f" selected “{cut(content['selection'], 30)}”" if content["selection"] else ""
        parts.append(f"“{cut(content['body'], 60)}”{selected}")
    elif content:
        parts.append(f"(text: {content['status']})")
    return " — ".join(parts)


def main(argv: list) -> None:
    count = None
    if argv[:1] == ["--count"]:
        count, argv = int(argv[1]), argv[2:]
    command, args = (argv[0], argv[1:]) if argv else ("foveal", [])
    asked = 0
    with Foveal(command, args) as foveal:
        while count is None or asked < count:
            if asked:
                time.sleep(1)
            asked += 1
            now = time.strftime("%H:%M:%S")
            try:
                # The editors whose text foveal may read: GNOME Text Editor on Linux, TextEdit elsewhere.
                reply = foveal.snapshot(content_apps=["org.gnome.texteditor", "com.apple.textedit"])
                print(f"{now}  {describe(reply)}", flush=True)
            except FovealError as error:
                print(f"{now}  (no answer: {error})", flush=True)


if __name__ == "__main__":
    try:
        main(sys.argv[1:])
    except KeyboardInterrupt:
        pass
