"""The example parent (examples/parents/ask_every_second.py) against foveal-sim."""

from __future__ import annotations

import re
import subprocess
import sys
import unittest

from .support import EXAMPLES, FOVEAL_SIM, TempFolder, text_edit_desktop

SCRIPT = str(EXAMPLES / "parents" / "ask_every_second.py")


class ExampleParent(unittest.TestCase):
    def run_example(self, *args: str) -> list:
        done = subprocess.run([sys.executable, SCRIPT, "--count", "2", *args], capture_output=True, text=True,
                              timeout=30, check=True)
        self.assertEqual(done.stderr, "")
        lines = done.stdout.splitlines()
        for line in lines:
            self.assertRegex(line, r"^\d\d:\d\d:\d\d  ")
        return [line[10:] for line in lines]

    def test_prints_what_is_in_front_once_a_second(self) -> None:
        long = "A first line\nthat goes on and on, " * 10
        one_line = re.sub(r"\s+", " ", long)
        cases = [
            ("a window with its text", str(EXAMPLES / "textedit.json"),
             "TextEdit — Notes.txt — “Hello, world” selected “world”"),
            ("a browser", str(EXAMPLES / "browser.json"), "Safari — (a web browser: its name only)"),
            ("a locked screen", str(EXAMPLES / "locked.json"), "the screen is locked"),
            ("a long text, cut on one line",
             TempFolder(self).desktop(text_edit_desktop(title="Long", text=long, selection=[0, 0])),
             f"TextEdit — Long — “{one_line[:60]}…”"),
        ]
        for name, desktop, expected in cases:
            with self.subTest(case=name):
                self.assertEqual(self.run_example(FOVEAL_SIM, desktop), [expected, expected])

    def test_says_why_there_is_no_answer_and_goes_on(self) -> None:
        # The client tried at its making, and at the first call: the same
        # failure twice, so it says it will not try again.
        self.assertEqual(self.run_example("/nonexistent/foveal"),
                         ["(no answer: could not start foveal: No such file or directory; it failed so at its start"
                          " twice in a row and is not started again (close() this client and make a new one to try"
                          " again))"] * 2)


if __name__ == "__main__":
    unittest.main()
