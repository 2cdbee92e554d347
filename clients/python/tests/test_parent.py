"""What a parent meets first, with both APIs: requests of the wrong type
refused, exclusion entries lower-cased, replies that are none of foveal's
shapes refused, the child's last word on standard error in the error, and
its exits and restarts told while the parent waits for nothing."""

from __future__ import annotations

import json
import unittest
from typing import Any, List

from foveal import ChildExit, ChildRestart, FovealExitError, FovealProtocolError, FovealTimeoutError
from foveal._common import lower_case

from .support import FOVEAL_SIM, STAND_IN, BothApis, TempFolder, ends_soon, text_edit_desktop

IDENTITY = '"appId":"a","appName":"A","browser":false,"pid":1'


def content(status: str, body: str = "") -> str:
    return f'"content":{{"body":"{body}","selection":"","status":"{status}","truncated":false}}'


NOT_SHAPES = [
    ("an empty object", "{}"),
    ("a reason foveal does not have", '{"reason":"busy"}'),
    ("a bare reason with more keys", '{"reason":"locked","title":"x"}'),
    ("an identity without its pid", '{"appId":"a","appName":"A","browser":false}'),
    ("a pid that is a string", '{"appId":"a","appName":"A","browser":false,"pid":"1"}'),
    ("a pid that is a Boolean", '{"appId":"a","appName":"A","browser":false,"pid":true}'),
    ("locked with an identity", f'{{{IDENTITY},"reason":"locked"}}'),
    ("a window id that is a number", f'{{{IDENTITY},"windowId":7}}'),
    ("a window with a reason", f'{{{IDENTITY},"reason":"no-window","windowId":"7"}}'),
    ("a key foveal never writes", f'{{{IDENTITY},"windowId":"7","colour":"red"}}'),
    ("a title without a window", f'{{{IDENTITY},"title":"x"}}'),
    ("a window with permission content", f'{{{IDENTITY},"windowId":"7",{content("permission")}}}'),
    ("unsupported content with text", f'{{{IDENTITY},"windowId":"7",{content("unsupported", "x")}}}'),
    ("permission with captured content", f'{{{IDENTITY},"reason":"permission",{content("captured", "x")}}}'),
]

SHAPES = [
    '{"reason":"locked"}',
    '{"reason":"unavailable"}',
    f"{{{IDENTITY}}}",
    f'{{{IDENTITY},"reason":"no-window"}}',
    f'{{{IDENTITY},"reason":"permission",{content("permission")}}}',
    f'{{{IDENTITY},"title":"","url":"file:///n","windowId":"7",{content("captured", "Hello")}}}',
    f'{{{IDENTITY},"windowId":"7",{content("unsupported")}}}',
]


class Requests(BothApis):
    def test_exclusion_entries_are_lower_cased(self) -> None:
        cases = [
            ("the id with capitals", "TextEdit", ["COM.Apple.TextEdit"]),
            ("the name with capitals", "TextEdit", ["TextEdit"]),
            ("a final sigma, one scalar at a time", "ΟΔΟΣ", ["ΟΔΟΣ"]),
        ]
        for driver in self.each_api():
            for name, app_name, excluded in cases:
                with self.subTest(api=driver.name, case=name):
                    desktop = text_edit_desktop()
                    desktop["frontmost"]["localizedName"] = app_name
                    foveal = self.client(driver, FOVEAL_SIM, [TempFolder(self).desktop(desktop)])
                    self.assertEqual(driver.call(foveal, excluded_apps=excluded), {"reason": "excluded"})

    def test_lower_case_is_the_full_mapping_without_context(self) -> None:
        self.assertEqual(lower_case("ΟΔΟΣ"), "οδοσ")
        self.assertEqual(lower_case("İstanbul"), "i̇stanbul")


class Replies(BothApis):
    def test_an_echo_of_the_request_is_a_protocol_error(self) -> None:
        for driver in self.each_api():
            with self.subTest(api=driver.name):
                foveal = self.client(driver, "cat", [], own_pid=412, timeout=4.0)
                with self.assertRaises(FovealProtocolError) as caught:
                    driver.call(foveal, identity_only=True)
                self.assertEqual(caught.exception.line, '{"ownPid":412,"identityOnly":true}')

    def test_lines_that_are_none_of_the_shapes_end_the_child(self) -> None:
        for driver in self.each_api():
            for name, line in NOT_SHAPES:
                with self.subTest(api=driver.name, line=name):
                    foveal = self.client(driver, STAND_IN, ["garbage-on-second", line], timeout=4.0)
                    first = driver.call(foveal)
                    with self.assertRaises(FovealProtocolError) as caught:
                        driver.call(foveal)
                    self.assertEqual(caught.exception.line, line)
                    self.assertRegex(str(caught.exception), r"answered with a line that .*; the child was ended")
                    self.assertTrue(ends_soon(first["pid"]))

    def test_every_shape_foveal_writes_passes(self) -> None:
        for driver in self.each_api():
            for line in SHAPES:
                with self.subTest(api=driver.name, line=line):
                    foveal = self.client(driver, STAND_IN, ["garbage-on-second", line], timeout=4.0)
                    driver.call(foveal)
                    self.assertEqual(driver.call(foveal), json.loads(line))


class StandardError(BothApis):
    def test_the_last_line_is_in_a_timeout(self) -> None:
        for driver in self.each_api():
            with self.subTest(api=driver.name):
                foveal = self.client(driver, STAND_IN, ["complain-and-hang"], timeout=1.5)
                driver.call(foveal)
                with self.assertRaises(FovealTimeoutError) as caught:
                    driver.call(foveal)
                self.assertEqual(caught.exception.stderr, "stand-in: desktop.json: frontmost: expected an object")
                self.assertIn("its last line on standard error: stand-in: desktop.json", str(caught.exception))


class ExitsAndRestarts(BothApis):
    def test_an_idle_exit_is_told_at_once_and_the_restart_at_the_next_call(self) -> None:
        for driver in self.each_api():
            with self.subTest(api=driver.name):
                events: List[Any] = []
                foveal = self.client(
                    driver, STAND_IN, ["exit-when-idle"], on_exit=events.append, on_restart=events.append
                )
                first = driver.call(foveal)
                self.assertTrue(driver.until(lambda: len(events) > 0), "the exit is told without a call")
                exit = events[0]
                self.assertIsInstance(exit, ChildExit)
                self.assertEqual((exit.pid, exit.returncode), (first["pid"], 0))
                self.assertIsInstance(exit.error, FovealExitError)
                second = driver.call(foveal)
                # (The second child exits too once it has answered.)
                self.assertEqual(events[1], ChildRestart(second["pid"]))

    def test_a_timeout_is_told_with_its_error_and_close_with_none(self) -> None:
        for driver in self.each_api():
            with self.subTest(api=driver.name):
                exits: List[ChildExit] = []
                foveal = driver.make(STAND_IN, ["hang-on-second"], timeout=1.0, on_exit=exits.append)
                first = driver.call(foveal)
                with self.assertRaises(FovealTimeoutError):
                    driver.call(foveal)
                second = driver.call(foveal)
                driver.close(foveal)
                self.assertEqual([exit.pid for exit in exits], [first["pid"], second["pid"]])
                self.assertIsInstance(exits[0].error, FovealTimeoutError)
                self.assertEqual(exits[0].returncode, -9)
                self.assertIsNone(exits[1].error)


if __name__ == "__main__":
    unittest.main()
