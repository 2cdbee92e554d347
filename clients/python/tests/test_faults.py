"""Both clients against a stand-in child for the faults foveal never shows: a
hang, an exit in the middle of a reply, a crash, garbage, a child that dies
at once, a command that cannot be started."""

from __future__ import annotations

import asyncio
import os
import signal
import time
import unittest
from unittest import mock
from pathlib import Path
from typing import Any, List, Optional, Type

from foveal import (
    AsyncFoveal,
    Foveal,
    FovealError,
    FovealExitError,
    FovealProtocolError,
    FovealStartError,
    FovealTimeoutError,
)

import foveal._common as foveal_common

from .support import STAND_IN, BothApis, Driver, TempFolder, alive, ends_soon

GARBAGE = [
    ("not JSON", "Segmentation fault"),
    ("an array", "[1,2]"),
    ("a string", '"locked"'),
    ("null", "null"),
    ("two objects", '{"reason":"locked"}{"reason":"locked"}'),
    ("an empty line", ""),
    ("a cut object", '{"reason":"lock'),
]


class MisbehavingChild(BothApis):
    def fault_then_fresh_child(
        self, driver: Driver, args: List[str], error: Type[FovealError], **options: Any
    ) -> FovealError:
        """The first call is answered by the first child, the second meets
        the fault, the third is answered by a new child."""
        # Long enough that a busy machine's slow start of the stand-in is no hang.
        foveal = self.client(driver, STAND_IN, args, timeout=4.0, **options)
        first = driver.call(foveal)
        self.assertEqual(first["pid"], foveal.pid)
        with self.assertRaises(error) as caught:
            driver.call(foveal)
        self.assertTrue(ends_soon(first["pid"]), "the faulty child has been ended")
        third = driver.call(foveal)
        self.assertNotEqual(third["pid"], first["pid"])
        return caught.exception

    def test_a_hang_times_out(self) -> None:
        for driver in self.each_api():
            with self.subTest(api=driver.name):
                error = self.fault_then_fresh_child(driver, ["hang-on-second"], FovealTimeoutError)
                self.assertIsInstance(error, TimeoutError)
                self.assertEqual(error.timeout, 4.0)
                self.assertRegex(str(error), r"^stand-in-child did not answer within 4 s; the child was ended")

    def test_an_exit_mid_reply_names_the_status(self) -> None:
        for driver in self.each_api():
            with self.subTest(api=driver.name):
                error = self.fault_then_fresh_child(driver, ["exit-mid-reply"], FovealExitError)
                self.assertEqual((error.exit_status, error.signal, error.returncode), (3, None, 3))
                self.assertEqual(str(error), "stand-in-child exited with status 3 before it answered")

    def test_a_crash_names_the_signal(self) -> None:
        for driver in self.each_api():
            with self.subTest(api=driver.name):
                error = self.fault_then_fresh_child(driver, ["signal-on-second"], FovealExitError)
                self.assertEqual((error.exit_status, error.signal), (None, "SIGSEGV"))
                self.assertIn("was ended by signal SIGSEGV", str(error))

    def test_garbage_is_a_broken_stream(self) -> None:
        for driver in self.each_api():
            for name, line in GARBAGE:
                with self.subTest(api=driver.name, garbage=name):
                    error = self.fault_then_fresh_child(driver, ["garbage-on-second", line], FovealProtocolError)
                    self.assertEqual(error.line, line)
                    self.assertIn("answered with a line that is not one JSON object; the child was ended", str(error))

    def test_a_reply_line_over_the_limit_is_a_broken_stream(self) -> None:
        # The stand-in's own replies are about 70 bytes; the long line is more
        # than a pipe holds, so that no read takes it whole.
        for driver in self.each_api():
            with self.subTest(api=driver.name):
                error = self.fault_then_fresh_child(driver, ["garbage-on-second", "x" * 100000], FovealProtocolError,
                                                    max_reply_bytes=100)
                self.assertEqual(error.line, "")
                self.assertIn("wrote a reply line longer than 100 bytes; the child was ended", str(error))

    def test_a_line_nobody_asked_for_ends_the_child(self) -> None:
        extra_lines = [
            ("a second reply", []),
            # Passed to the child as the bytes 0xff 0xfe: a line that is not
            # UTF-8 must end the child all the same.
            ("a line that is not UTF-8", ["\udcff\udcfe"]),
        ]
        for driver in self.each_api():
            for name, extra in extra_lines:
                with self.subTest(api=driver.name, extra=name):
                    foveal = self.client(driver, STAND_IN, ["two-lines-on-second", *extra], timeout=4.0)
                    first = driver.call(foveal)
                    self.assertEqual(driver.call(foveal), {"reason": "locked"})
                    third = driver.call(foveal)
                    self.assertEqual(third["appId"], "stand-in", "the extra line answers no call")
                    self.assertNotEqual(third["pid"], first["pid"])
                    self.assertTrue(ends_soon(first["pid"]))

    def test_a_child_that_exits_while_idle_is_started_again(self) -> None:
        for driver in self.each_api():
            with self.subTest(api=driver.name):
                foveal = self.client(driver, STAND_IN, ["exit-when-idle"])
                first = driver.call(foveal)
                self.assertTrue(driver.until(lambda: foveal.pid is None), "the client sees the child has gone")
                self.assertFalse(alive(first["pid"]))
                self.assertNotEqual(driver.call(foveal)["pid"], first["pid"])


class ChildThatDiesAtOnce(BothApis):
    LAST = ("; it failed so at its start twice in a row and is not started again"
            " (close() this client and make a new one to try again)")

    def test_the_same_way_twice_it_is_not_started_again_and_every_call_is_told(self) -> None:
        for driver in self.each_api():
            with self.subTest(api=driver.name):
                starts = TempFolder(self).path / "starts"
                foveal = self.client(driver, STAND_IN, ["die-at-once", str(starts)],
                                     restart_delay=0.1, max_restart_delay=0.4)
                errors = []
                for _ in range(5):
                    with self.assertRaises(FovealExitError) as caught:
                        driver.call(foveal)
                    errors.append(caught.exception)
                    self.assertEqual(caught.exception.exit_status, 1)
                    self.assertEqual(caught.exception.stderr, "stand-in: told to die at once")
                # The child made with the client may have gone before the
                # first call (it is then the second that fails the same way).
                said = "exited with status 1 before it answered: stand-in: told to die at once"
                stuck = [error for error in errors if str(error).endswith(said + self.LAST)]
                self.assertGreaterEqual(len(stuck), 4, [str(error) for error in errors])
                self.assertTrue(all(error is stuck[0] for error in stuck), "every later call is told the same")
                driver.pause(0.5)
                self.assertEqual(starts.read_text().count("start"), 2, "no third child, none between the calls")

    def test_each_time_differently_each_call_is_told_and_restarts_wait_longer(self) -> None:
        for driver in self.each_api():
            with self.subTest(api=driver.name):
                starts = TempFolder(self).path / "starts"
                foveal = self.client(driver, STAND_IN, ["die-differently", str(starts)],
                                     restart_delay=0.1, max_restart_delay=0.4)
                times = []
                for _ in range(6):
                    with self.assertRaises(FovealExitError) as caught:
                        driver.call(foveal)
                    times.append(time.monotonic())
                    self.assertEqual(caught.exception.exit_status, 1)
                    self.assertRegex(str(caught.exception),
                                     r"exited with status 1 before it answered: stand-in \d+: told to die at once$")
                # Each call starts one child, none is started between calls;
                # the one started with the client meets the first call, unless
                # it has already gone and that call starts another.
                self.assertIn(starts.read_text().count("start"), (6, 7))
                gaps = [later - earlier for earlier, later in zip(times, times[1:])]
                for gap, least in zip(gaps[1:], [0.1, 0.2, 0.4, 0.4]):
                    self.assertGreaterEqual(gap, least - 0.005)


class CommandThatCannotStart(BothApis):
    def test_the_call_says_it_could_not_start(self) -> None:
        not_executable = TempFolder(self).path / "not-executable"
        not_executable.write_text("#!/bin/sh\n")
        cases = [
            ("a name not on PATH", "foveal-no-such-command", "No such file"),
            ("a path that does not exist", "/nonexistent/foveal", "No such file"),
            ("a file that is not executable", str(not_executable), "Permission denied"),
        ]
        for driver in self.each_api():
            for name, command, why in cases:
                with self.subTest(api=driver.name, case=name):
                    foveal = self.client(driver, command, [])
                    for _ in range(2):
                        with self.assertRaises(FovealStartError) as caught:
                            driver.call(foveal)
                        self.assertRegex(str(caught.exception), rf"^could not start {Path(command).name}: {why}")
                        self.assertIsInstance(caught.exception.__cause__, OSError)


class InterruptedCall(unittest.TestCase):
    def test_a_cancelled_asyncio_call_leaves_no_reply_for_the_next(self) -> None:
        async def scenario() -> None:
            async with AsyncFoveal(STAND_IN, ["hang-on-second"], timeout=30) as foveal:
                first = await foveal.snapshot()
                with self.assertRaises(asyncio.TimeoutError):
                    await asyncio.wait_for(foveal.snapshot(), 0.3)
                self.assertTrue(ends_soon(first["pid"]))
                self.assertNotEqual((await foveal.snapshot())["pid"], first["pid"])

        asyncio.run(scenario())


class Options(unittest.TestCase):
    BAD: List[Any] = [
        ({"command": ""}, "command"),
        ({"args": "desktop.json"}, "args"),
        ({"timeout": 0}, "timeout"),
        ({"timeout": float("inf")}, "timeout"),
        ({"restart_delay": -1}, "restart_delay"),
        ({"own_pid": 1.5}, "own_pid"),
        ({"own_pid": "412"}, "own_pid"),
        ({"own_pid": True}, "own_pid"),
    ]

    def test_bad_options_are_refused(self) -> None:
        for make in (Foveal, AsyncFoveal):
            for options, key in self.BAD:
                with self.subTest(api=make.__name__, options=options):
                    options = {"command": STAND_IN, **options}
                    with self.assertRaisesRegex(TypeError, key):
                        make(**options)

    def test_bad_request_values_are_refused_before_anything_is_sent(self) -> None:
        with Foveal(STAND_IN, ["answer"]) as foveal:
            for request in ({"excluded_apps": "slack"}, {"content_apps": [1]}, {"identity_only": 1}):
                with self.subTest(request=request), self.assertRaises(TypeError):
                    foveal.snapshot(**request)
            self.assertEqual(foveal.snapshot()["appId"], "stand-in")


class BusyParent(unittest.TestCase):
    """A parent kept from running past the timeout, after foveal answered."""

    def test_the_sync_client_takes_the_reply_that_arrived_meanwhile(self) -> None:
        written = os.write

        def write_then_stall(fd: int, data: Any) -> int:
            # The calling thread is kept from running (by the parent's other
            # threads, or the machine) just after the request went out.
            count = written(fd, data)
            time.sleep(0.9)
            return count

        exits: List[Any] = []
        with Foveal(STAND_IN, ["answer"], timeout=0.3, on_exit=exits.append) as foveal:
            first = foveal.snapshot()
            with mock.patch.object(os, "write", write_then_stall):
                second = foveal.snapshot()
            self.assertEqual(second["pid"], first["pid"], "the healthy child answered, and is still the one asked")
            self.assertTrue(alive(first["pid"]))
            self.assertEqual(exits, [])

    def test_the_asyncio_client_takes_the_reply_that_arrived_meanwhile(self) -> None:
        exits: List[Any] = []

        async def scenario() -> None:
            async with AsyncFoveal(STAND_IN, ["answer"], timeout=0.3, on_exit=exits.append) as foveal:
                first = await foveal.snapshot()
                second = asyncio.ensure_future(foveal.snapshot())
                for _ in range(5):
                    await asyncio.sleep(0)  # the request is written
                # The loop is busy with the parent's own work; the stand-in
                # answers in a few ms.
                time.sleep(0.9)
                self.assertEqual((await second)["pid"], first["pid"])
                self.assertTrue(alive(first["pid"]))
                self.assertEqual(exits, [])

        asyncio.run(scenario())

    def test_a_reply_that_has_not_come_still_times_out(self) -> None:
        async def scenario() -> None:
            async with AsyncFoveal(STAND_IN, ["hang-on-second"], timeout=0.3) as foveal:
                await foveal.snapshot()
                second = asyncio.ensure_future(foveal.snapshot())
                for _ in range(5):
                    await asyncio.sleep(0)
                time.sleep(0.9)
                with self.assertRaises(FovealTimeoutError):
                    await second

        asyncio.run(scenario())


class RequestsFovealWouldRefuse(BothApis):
    CASES: List[Any] = [
        ("a line over foveal's 65535-byte limit", {"excluded_apps": [f"app{i}" for i in range(100000)]},
         r"bytes, over foveal's limit of 65535 bytes"),
        ("a line one byte over", {"content_apps": ["x" * (65535 - len('{"contentApps":[""]}') + 1)]},
         r"a line of 65536 bytes, over foveal's limit of 65535 bytes"),
        ("a lone surrogate", {"excluded_apps": ["ok", "Sl\ud800ck"]}, r"excluded_apps\[1\].*U\+D800"),
        ("a lone low surrogate", {"content_apps": ["\udcff"]}, r"content_apps\[0\].*U\+DCFF"),
    ]

    def test_refused_before_sending_with_a_type_error(self) -> None:
        for driver in self.each_api():
            foveal = self.client(driver, STAND_IN, ["answer"], own_pid=None)
            before = driver.call(foveal)
            for name, request, message in self.CASES:
                with self.subTest(api=driver.name, case=name):
                    with self.assertRaisesRegex(TypeError, message):
                        driver.call(foveal, **request)
            self.assertEqual(driver.call(foveal)["pid"], before["pid"], "nothing was written: the same child answers")

    def test_the_longest_line_foveal_takes_is_sent(self) -> None:
        for driver in self.each_api():
            with self.subTest(api=driver.name):
                foveal = self.client(driver, STAND_IN, ["answer"], own_pid=None)
                longest = ["x" * (65535 - len('{"contentApps":[""]}'))]
                self.assertEqual(driver.call(foveal, content_apps=longest)["appId"], "stand-in")


class OwnPidFovealWouldIgnore(unittest.TestCase):
    def test_refused(self) -> None:
        for make in (Foveal, AsyncFoveal):
            for pid in (2**31, 2**40, 0, -1):
                with self.subTest(api=make.__name__, pid=pid):
                    with self.assertRaisesRegex(TypeError, r"own_pid must be a process id"):
                        make(STAND_IN, own_pid=pid)
        with Foveal(STAND_IN, ["answer"], own_pid=2**31 - 1) as foveal:
            self.assertEqual(foveal.snapshot()["appId"], "stand-in")


class IdleChildKilled(BothApis):
    def test_its_exit_is_told_as_idle_not_before_an_answer(self) -> None:
        for driver in self.each_api():
            with self.subTest(api=driver.name):
                exits: List[Any] = []
                foveal = self.client(driver, STAND_IN, ["answer"], on_exit=exits.append)
                first = driver.call(foveal)
                os.kill(first["pid"], signal.SIGKILL)
                self.assertTrue(driver.until(lambda: bool(exits)), "the exit is told while no call is made")
                error = exits[0].error
                self.assertIsInstance(error, FovealExitError)
                self.assertEqual(error.signal, "SIGKILL")
                self.assertEqual(str(error), "stand-in-child was ended by signal SIGKILL while no call was waiting")
                self.assertNotEqual(driver.call(foveal)["pid"], first["pid"])


class BundledBinariesFloor(unittest.TestCase):
    """The bundled binaries need glibc 2.31: below it the client says so in one
    error before it starts anything. A stand-in folder of bundled binaries
    (its foveal records each start, then is the stand-in child) and a stand-in
    for the C library's version (os.confstr) make each case."""

    def setUp(self) -> None:
        folder = TempFolder(self).path
        self.starts = folder / "starts"
        bundled = folder / "bin"
        bundled.mkdir()
        foveal = bundled / "foveal"
        foveal.write_text(f'#!/bin/sh\necho start >>"{self.starts}"\nexec "{STAND_IN}" answer\n')
        foveal.chmod(0o755)
        patcher = mock.patch.object(foveal_common, "BUNDLED", bundled)
        patcher.start()
        self.addCleanup(patcher.stop)

    @staticmethod
    def c_library(version: Optional[str]) -> Any:
        def confstr(name: str) -> str:
            if name != "CS_GNU_LIBC_VERSION":
                raise AssertionError(name)
            if version is None:
                raise ValueError("unrecognized configuration name")
            return f"glibc {version}"

        return mock.patch.object(os, "confstr", confstr)

    def test_below_it_one_clear_error_and_nothing_started(self) -> None:
        cases = [
            ("2.28", r"^could not start foveal: this system has glibc 2\.28, and the bundled foveal needs glibc 2\.31 or"
                     r" later: upgrade the system .* or build foveal on it .* give its path as the command$"),
            ("2.9", r"this system has glibc 2\.9, and the bundled foveal needs glibc 2\.31"),
            (None, r"^could not start foveal: this system's C library is not glibc, and the bundled foveal needs glibc"),
        ]
        for make in (Foveal, AsyncFoveal):
            for version, message in cases:
                with self.subTest(api=make.__name__, glibc=version), self.c_library(version):
                    with self.assertRaisesRegex(FovealStartError, message) as caught:
                        make()
                    self.assertEqual((caught.exception.glibc_found, caught.exception.glibc_needed), (version, "2.31"))
                    self.assertFalse(self.starts.exists(), "the bundled foveal was not started")

    def test_at_or_above_it_the_bundled_foveal_runs(self) -> None:
        for version in ("2.31", "2.36", "3.0"):
            with self.subTest(glibc=version), self.c_library(version):
                with Foveal() as foveal:
                    self.assertEqual(foveal.snapshot()["appId"], "stand-in")

                async def asked() -> Any:
                    async with AsyncFoveal() as foveal:
                        return await foveal.snapshot()

                self.assertEqual(asyncio.run(asked())["appId"], "stand-in")

    def test_it_does_not_hold_for_a_foveal_the_parent_names(self) -> None:
        with self.c_library("2.28"), Foveal(STAND_IN, ["answer"]) as foveal:
            self.assertEqual(foveal.snapshot()["appId"], "stand-in")


if __name__ == "__main__":
    unittest.main()
