"""watch() of both clients against the built foveal-sim, whose desktop file
rewritten on disk is the desktop's announcement: each change yielded once,
in order, across a child killed with SIGKILL."""

from __future__ import annotations

import json
import os
import signal
import threading
import time
from pathlib import Path
from typing import Any, Callable, Dict, List

from .support import FOVEAL_SIM, AsyncDriver, BothApis, TempFolder, text_edit_desktop


def rewrite_later(path: str, desktop: Dict[str, Any], seconds: float = 0.3) -> threading.Thread:
    """Rewrites the desktop file while the watch waits."""

    def rewrite() -> None:
        time.sleep(seconds)
        Path(path).write_text(json.dumps(desktop), encoding="utf-8")

    thread = threading.Thread(target=rewrite)
    thread.start()
    return thread


class Watch(BothApis):
    def pull(self, driver: Any, watch: Any) -> Callable[[], Any]:
        """The next reply of a watch, whichever API made it."""
        if isinstance(driver, AsyncDriver):
            return lambda: driver.run(watch.__anext__())
        return lambda: next(watch)

    def test_yields_each_change_once_and_what_foveal_does_not_compare_never(self) -> None:
        for driver in self.each_api():
            with self.subTest(api=driver.name):
                path = TempFolder(self).desktop(text_edit_desktop(title="one.txt"))
                foveal = self.client(driver, FOVEAL_SIM, [path], own_pid=None)
                watch = foveal.watch(content_apps=["com.apple.textedit"], wait_ms=60000)
                following = self.pull(driver, watch)
                self.assertEqual(following()["title"], "one.txt")
                # Typing changes the excerpt only; the title change after it
                # is what the next wait answers, with the excerpt it asked for.
                Path(path).write_text(json.dumps(text_edit_desktop(title="one.txt", text="Hello, there")))
                writer = rewrite_later(path, text_edit_desktop(title="two.txt", text="Hello, there"))
                reply = following()
                writer.join()
                self.assertEqual(reply["title"], "two.txt")
                self.assertEqual(reply["content"]["body"], "Hello, there")
                writer = rewrite_later(path, {"session": {"CGSSessionScreenIsLocked": True}})
                self.assertEqual(following(), {"reason": "locked"})
                writer.join()

    def test_goes_on_across_a_child_killed_without_yielding_a_change_twice(self) -> None:
        for driver in self.each_api():
            with self.subTest(api=driver.name):
                path = TempFolder(self).desktop(text_edit_desktop(title="one.txt"))
                foveal = self.client(driver, FOVEAL_SIM, [path], own_pid=None)
                following = self.pull(driver, foveal.watch(wait_ms=60000))
                titles: List[str] = [following()["title"]]
                # A change made while no child runs is the next one's answer.
                first = foveal.pid
                os.kill(first, signal.SIGKILL)
                Path(path).write_text(json.dumps(text_edit_desktop(title="two.txt")))
                titles.append(following()["title"])
                # Killed again with nothing changed: the new child's wait
                # carries the last reply, so only the later change comes.
                os.kill(foveal.pid, signal.SIGKILL)
                writer = rewrite_later(path, text_edit_desktop(title="three.txt"), 0.5)
                titles.append(following()["title"])
                writer.join()
                self.assertEqual(titles, ["one.txt", "two.txt", "three.txt"])
                self.assertNotEqual(foveal.pid, first)

    def test_refuses_a_wait_foveal_would_refuse(self) -> None:
        for driver in self.each_api():
            with self.subTest(api=driver.name):
                foveal = self.client(driver, FOVEAL_SIM, [TempFolder(self).desktop(text_edit_desktop())])
                for wait_ms in (0, 60001, 2.5, "100", True):
                    watch = foveal.watch(wait_ms=wait_ms)
                    with self.assertRaises(TypeError, msg=repr(wait_ms)):
                        self.pull(driver, watch)()
