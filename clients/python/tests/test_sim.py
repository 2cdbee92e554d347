"""Both clients against the built foveal-sim: every reply shape, ordering,
desktops rewritten under a running child, large replies, the parent's pid."""

from __future__ import annotations

import asyncio
import json
import os
import subprocess
import threading
import unittest
from pathlib import Path
from typing import Any, Dict, List

from foveal import AsyncFoveal, Foveal, FovealClosedError, FovealExitError

from .support import EXAMPLES, FOVEAL_SIM, STAND_IN, AsyncDriver, BothApis, TempFolder, alive, text_edit_desktop

TEXTEDIT = {"appId": "com.apple.TextEdit", "appName": "TextEdit", "browser": False, "pid": 412}
NOTES = {**TEXTEDIT, "title": "Notes.txt", "url": "file:///Users/me/Notes.txt", "windowId": "140737488355328"}
EMPTY = {"body": "", "selection": "", "truncated": False}
ALLOWED: Dict[str, Any] = {"content_apps": ["com.apple.textedit"]}

SHAPES: List[Any] = [
    ("locked screen", "locked.json", {}, {"reason": "locked"}),
    ("excluded by name", "textedit.json", {"excluded_apps": ["textedit"]}, {"reason": "excluded"}),
    ("browser", "browser.json", ALLOWED, {"appId": "com.apple.Safari", "appName": "Safari", "browser": True, "pid": 620}),
    ("identity only", "textedit.json", {"identity_only": True}, TEXTEDIT),
    ("no readable window", "no-window.json", ALLOWED, {**TEXTEDIT, "reason": "no-window"}),
    ("no permission", "no-permission.json", {}, {**TEXTEDIT, "reason": "permission"}),
    ("no permission, content allowed", "no-permission.json", ALLOWED,
     {**TEXTEDIT, "reason": "permission", "content": {**EMPTY, "status": "permission"}}),
    ("window", "textedit.json", {}, NOTES),
    ("window with captured text", "textedit.json", ALLOWED,
     {**NOTES, "content": {"body": "Hello, world", "selection": "world", "status": "captured", "truncated": False}}),
    ("secure field", "secure-field.json", ALLOWED,
     {**TEXTEDIT, "title": "Unlock Note", "url": "file:///Users/me/Private.rtf", "windowId": "140737488355329",
      "content": {**EMPTY, "status": "unsupported"}}),
]


class ReplyShapes(BothApis):
    def test_every_reply_shape(self) -> None:
        for driver in self.each_api():
            for name, file, request, expected in SHAPES:
                with self.subTest(api=driver.name, case=name):
                    # own_pid left out so that the examples' pid 412 cannot
                    # meet the test runner's own.
                    foveal = self.client(driver, FOVEAL_SIM, [str(EXAMPLES / file)], own_pid=None)
                    self.assertEqual(driver.call(foveal, **request), expected)
            with self.subTest(api=driver.name, case="no frontmost application"):
                foveal = self.client(driver, FOVEAL_SIM, [TempFolder(self).desktop({})], own_pid=None)
                self.assertEqual(driver.call(foveal), {"reason": "no-window"})


    def test_a_line_foveal_refuses_for_its_length_is_refused_by_the_client_at_the_same_limit(self) -> None:
        # foveal answers a line over its limit with {"reason":"unavailable"};
        # the client refuses such a request before writing it.
        desktop = str(EXAMPLES / "textedit.json")

        def padded(size: int) -> List[str]:
            return ["x" * (size - len('{"excludedApps":[""]}'))]

        for size, direct in ((65535, NOTES), (65536, {"reason": "unavailable"})):
            line = json.dumps({"excludedApps": padded(size)}, separators=(",", ":")).encode()
            self.assertEqual(len(line), size)
            said = subprocess.run([FOVEAL_SIM, desktop], input=line + b"\n", capture_output=True, check=True).stdout
            self.assertEqual(json.loads(said), direct)
        for driver in self.each_api():
            with self.subTest(api=driver.name):
                foveal = self.client(driver, FOVEAL_SIM, [desktop], own_pid=None)
                self.assertEqual(driver.call(foveal, excluded_apps=padded(65535)), NOTES)
                with self.assertRaisesRegex(TypeError, "a line of 65536 bytes, over foveal's limit of 65535 bytes"):
                    driver.call(foveal, excluded_apps=padded(65536))

class OwnPid(BothApis):
    def test_defaults_to_the_parents_pid_and_can_be_set_or_left_out(self) -> None:
        desktop = TempFolder(self).desktop(text_edit_desktop(pid=os.getpid()))
        for driver in self.each_api():
            with self.subTest(api=driver.name):
                by_default = self.client(driver, FOVEAL_SIM, [desktop])
                self.assertEqual(driver.call(by_default), {"reason": "excluded"})
                left_out = self.client(driver, FOVEAL_SIM, [desktop], own_pid=None)
                self.assertEqual(driver.call(left_out)["pid"], os.getpid())
                other = self.client(driver, FOVEAL_SIM, [desktop], own_pid=os.getpid() + 1)
                self.assertEqual(driver.call(other)["pid"], os.getpid())
                mine = self.client(driver, FOVEAL_SIM, [TempFolder(self).desktop(text_edit_desktop(pid=77))],
                                   own_pid=77)
                self.assertEqual(driver.call(mine), {"reason": "excluded"})


class Ordering(BothApis):
    COUNT = 300

    def sequence_desktop(self) -> str:
        # Request i sees desktop i, whose window is titled with i.
        return TempFolder(self).desktop({"sequence": [text_edit_desktop(title=f"w{i}") for i in range(self.COUNT)]})

    def test_asyncio_answers_concurrent_calls_in_the_order_made(self) -> None:
        driver = AsyncDriver()
        self.addCleanup(driver.loop.close)
        foveal = self.client(driver, FOVEAL_SIM, [self.sequence_desktop()], own_pid=None)
        replies = driver.many(foveal, self.COUNT)
        self.assertEqual([reply["title"] for reply in replies], [f"w{i}" for i in range(self.COUNT)])

    def test_threads_each_get_their_own_reply(self) -> None:
        foveal = Foveal(FOVEAL_SIM, [self.sequence_desktop()], own_pid=None)
        self.addCleanup(foveal.close)
        titles: Dict[int, List[str]] = {n: [] for n in range(6)}

        def ask(n: int) -> None:
            for _ in range(self.COUNT // 6):
                titles[n].append(foveal.snapshot()["title"])

        threads = [threading.Thread(target=ask, args=(n,)) for n in titles]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        # No reply lost, repeated or handed to the wrong call: each request
        # number once, and each thread's in the order it asked.
        everything = sorted(int(title[1:]) for mine in titles.values() for title in mine)
        self.assertEqual(everything, list(range(self.COUNT)))
        for mine in titles.values():
            numbers = [int(title[1:]) for title in mine]
            self.assertEqual(numbers, sorted(numbers))


class RewrittenDesktop(BothApis):
    def test_each_call_sees_the_file_as_it_is_then(self) -> None:
        for driver in self.each_api():
            with self.subTest(api=driver.name):
                file = Path(TempFolder(self).desktop(text_edit_desktop(title="first")))
                foveal = self.client(driver, FOVEAL_SIM, [str(file)], own_pid=None)
                self.assertEqual(driver.call(foveal)["title"], "first")
                pid = foveal.pid
                file.write_text(json.dumps(text_edit_desktop(title="second")))
                self.assertEqual(driver.call(foveal)["title"], "second")
                file.write_text('{"session": {"CGSSessionScreenIsLocked": true}}')
                self.assertEqual(driver.call(foveal), {"reason": "locked"})
                self.assertEqual(foveal.pid, pid, "the same child answered all three")


class LargeReplies(BothApis):
    def test_capped_texts_of_many_bytes_pass_unchanged(self) -> None:
        # Two- and four-byte characters, so that reads split inside one.
        text = "é😀 line\n" * 4000
        desktop = TempFolder(self).desktop(text_edit_desktop(title="ß" * 5000, text=text, selection=[3, 20000]))
        for driver in self.each_api():
            with self.subTest(api=driver.name):
                foveal = self.client(driver, FOVEAL_SIM, [desktop], own_pid=None)
                reply = driver.call(foveal, **ALLOWED)
                content = reply["content"]
                self.assertEqual((content["status"], content["truncated"]), ("captured", True))
                size = len(content["body"].encode())
                self.assertTrue(12000 < size <= 12288, f"body of {size} bytes")
                self.assertTrue(text.startswith(content["body"]))
                self.assertLessEqual(len(content["selection"].encode()), 4096)
                self.assertTrue(text[2:].startswith(content["selection"]), "the selection starts where it should")
                self.assertEqual(reply["title"], "ß" * 4096)


class FailingSim(BothApis):
    def test_an_invalid_desktop_is_reported_with_status_and_stderr(self) -> None:
        bad = Path(TempFolder(self).path) / "bad.json"
        bad.write_text('{"trusted": "yes"}')
        for driver in self.each_api():
            with self.subTest(api=driver.name):
                foveal = self.client(driver, FOVEAL_SIM, [str(bad)])
                with self.assertRaises(FovealExitError) as caught:
                    driver.call(foveal)
                self.assertEqual(caught.exception.exit_status, 2)
                self.assertIsNone(caught.exception.signal)
                self.assertRegex(caught.exception.stderr, r"bad\.json: trusted")
                self.assertRegex(str(caught.exception), r"^foveal-sim exited with status 2 before it answered: foveal-sim: ")


class Close(unittest.TestCase):
    def test_sync_close_ends_the_child_and_refuses_later_calls(self) -> None:
        foveal = Foveal(FOVEAL_SIM, [str(EXAMPLES / "textedit.json")])
        with foveal:
            foveal.snapshot()
            pid = foveal.pid
            assert pid is not None
        self.assertFalse(alive(pid), "the child has gone once close() returns")
        with self.assertRaises(FovealClosedError):
            foveal.snapshot()
        foveal.close()

    def test_sync_close_from_another_thread_ends_the_call_in_flight(self) -> None:
        foveal = Foveal(STAND_IN, ["hang-on-second"], timeout=30)
        foveal.snapshot()
        pid = foveal.pid
        assert pid is not None
        errors: List[BaseException] = []

        def ask() -> None:
            try:
                foveal.snapshot()
            except BaseException as error:  # recorded for the assertion
                errors.append(error)

        thread = threading.Thread(target=ask)
        thread.start()
        # The stand-in turns into `sleep` once it has the second request.
        while Path(f"/proc/{pid}/comm").read_text().strip() != "sleep":
            thread.join(0.01)
        foveal.close()
        thread.join()
        self.assertEqual([type(error) for error in errors], [FovealClosedError])
        self.assertFalse(alive(pid))

    def test_asyncio_close_rejects_what_is_queued(self) -> None:
        async def scenario() -> None:
            foveal = AsyncFoveal(FOVEAL_SIM, [str(EXAMPLES / "textedit.json")])
            await foveal.snapshot()
            pid = foveal.pid
            assert pid is not None
            queued = [asyncio.ensure_future(foveal.snapshot()) for _ in range(3)]
            await asyncio.sleep(0)
            await foveal.close()
            results = await asyncio.gather(*queued, return_exceptions=True)
            self.assertEqual([type(result) for result in results], [FovealClosedError] * 3)
            self.assertFalse(alive(pid))
            with self.assertRaises(FovealClosedError):
                await foveal.snapshot()

        asyncio.run(scenario())


if __name__ == "__main__":
    unittest.main()
