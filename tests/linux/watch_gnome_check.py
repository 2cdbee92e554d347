"""foveal-watch's facts about foveal's GNOME Shell extension, inside the GNOME
desktop watch_gnome_test.sh started with the extension enabled: "enabled"
and "running" while it is, neither once the shell's settings turn it off."""

from __future__ import annotations

import importlib.machinery
import importlib.util
import subprocess
import sys
import time

loader = importlib.machinery.SourceFileLoader("foveal_watch", sys.argv[1])
spec = importlib.util.spec_from_loader("foveal_watch", loader)
assert spec is not None
watch = importlib.util.module_from_spec(spec)
loader.exec_module(watch)


def facts_until(test, seconds=20.0):
    deadline = time.monotonic() + seconds
    while True:
        facts = watch.gnome_extension_facts()
        if test(" ".join(facts)) or time.monotonic() > deadline:
            return " ".join(facts)
        time.sleep(0.2)


said = facts_until(lambda text: "running (its object answers)" in text)
print(said)
assert "focused-window@foveal: enabled; running (its object answers)" in said, said

subprocess.run(["gsettings", "set", "org.gnome.shell", "enabled-extensions", "[]"], check=True)
said = facts_until(lambda text: "not enabled" in text and "not running" in text)
print(said)
assert "not enabled (gnome-extensions enable focused-window@foveal); not running" in said, said
print("foveal-watch tells the extension enabled and running, and neither once it is turned off")
