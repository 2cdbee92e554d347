"""The synchronous client: one child, one request line at a time."""

from __future__ import annotations

import contextlib
import os
import selectors
import signal
import subprocess
import threading
import time
from types import TracebackType
from typing import Iterator, List, Optional, Type

from ._common import (
    CLOSE_GRACE_SECONDS,
    DEFAULT_WAIT_MS,
    Client,
    Framer,
    Options,
    check_wait_ms,
    differs,
    request_line,
)
from .errors import (
    FovealClosedError,
    FovealError,
    FovealProtocolError,
    FovealStartError,
    FovealTimeoutError,
)
from .types import Reply


class _Child:
    """A running child and what has been read from it."""

    def __init__(self, options: Options) -> None:
        self.process = subprocess.Popen(
            [options.command, *options.args],
            stdin=subprocess.PIPE,
            stdout=subprocess.PIPE,
            stderr=subprocess.PIPE,
            env=None if options.env is None else dict(options.env),
            cwd=options.cwd,
        )
        self.framer = Framer(options.name, options.max_reply_bytes)
        for stream in (self.process.stdin, self.process.stdout, self.process.stderr):
            assert stream is not None
            os.set_blocking(stream.fileno(), False)

    @property
    def pid(self) -> int:
        return self.process.pid

    def kill(self) -> None:
        try:
            self.process.send_signal(signal.SIGKILL)
        except OSError:
            pass

    def reap(self, timeout: float) -> Optional[int]:
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            return None

    def release(self) -> None:
        for stream in (self.process.stdin, self.process.stdout, self.process.stderr):
            try:
                if stream is not None:
                    stream.close()
            except OSError:
                pass


class Foveal(Client):
    """Runs foveal (or foveal-sim) as a child process and asks it.

    ``with Foveal() as foveal: reply = foveal.snapshot()``. Calls from several
    threads are answered one at a time, each with its own reply.
    """

    def _begin(self) -> None:
        # Held for a whole call: the calls queue here.
        self._calls = threading.Lock()
        # Guards the child and the closed flag, which close() changes while a
        # call may be in flight.
        self._state = threading.Lock()
        self._closed = threading.Event()
        self._child: Optional[_Child] = None
        try:
            self._child = self._spawn()
        except OSError as error:
            self._life.start_failed(FovealStartError(self._options.name, error))

    @property
    def pid(self) -> Optional[int]:
        """The running child's process id, or None while none runs."""
        child = self._child
        return child.pid if child is not None and child.process.poll() is None else None

    @property
    def closed(self) -> bool:
        return self._closed.is_set()

    def snapshot(
        self,
        *,
        excluded_apps: Optional[List[str]] = None,
        identity_only: Optional[bool] = None,
        content_apps: Optional[List[str]] = None,
    ) -> Reply:
        """Asks once and returns the reply.

        Raises FovealTimeoutError, FovealExitError, FovealStartError,
        FovealProtocolError or FovealClosedError (all FovealError).
        """
        line = request_line(self._options, excluded_apps, identity_only, content_apps)
        return self._ask(line, self._options.timeout)

    def watch(
        self,
        *,
        excluded_apps: Optional[List[str]] = None,
        identity_only: Optional[bool] = None,
        content_apps: Optional[List[str]] = None,
        wait_ms: int = DEFAULT_WAIT_MS,
    ) -> Iterator[Reply]:
        """Yields the first reply, then each reply that differs from the last
        one yielded (in appId, pid, windowId, title or reason), the moment
        foveal sees the change: ``for reply in foveal.watch(): ...``.

        The waits go back to back, each at most ``wait_ms`` (1 to 60000) and
        carrying the last reply yielded, so a child that restarted answers as
        the old one would: nothing is yielded twice and no change is lost.
        Leaving the loop ends the watch (no wait is under way while the loop
        body runs). A snapshot() from another thread meanwhile waits for the
        wait under way to end. Raises FovealClosedError once close() is
        called, and the error of a child that cannot be started again.
        """
        check_wait_ms(wait_ms)
        plain = request_line(self._options, excluded_apps, identity_only, content_apps)
        last: Optional[Reply] = None
        while True:
            if last is None:
                line, timeout = plain, self._options.timeout
            else:
                line = request_line(self._options, excluded_apps, identity_only, content_apps, (last, wait_ms))
                timeout = wait_ms / 1000 + self._options.timeout
            try:
                reply = self._ask(line, timeout)
            except FovealClosedError:
                raise
            except FovealError:
                # The next call starts another child; only one that cannot
                # be started ends the watch.
                if self._life.stuck is not None or self.closed:
                    raise
                continue
            if last is None or differs(last, reply):
                last = reply
                yield reply

    def _ask(self, line: bytes, timeout: float) -> Reply:
        with self._calls:
            if self.closed:
                raise FovealClosedError()
            child = self._ready_child()
            try:
                return self._exchange(child, line, timeout)
            except FovealError:
                raise
            except BaseException:
                # Interrupted half-way (KeyboardInterrupt, say): its reply
                # could still come and answer the next call.
                self._drop(child, FovealError("a call to it was interrupted"))
                raise

    def close(self) -> None:
        """Ends the child; calls not yet answered raise FovealClosedError.
        Returns once the child has gone."""
        with self._state:
            if self.closed:
                return
            self._closed.set()
            child = self._child
        if child is None:
            return
        if self._calls.acquire(blocking=False):
            # No call in flight: let the child see its input end.
            try:
                self._child = None
                self._end_gently(child)
            finally:
                self._calls.release()
        else:
            # The call in flight sees the child's output end and cleans up.
            child.kill()
            child.reap(CLOSE_GRACE_SECONDS * 4)

    def __enter__(self) -> "Foveal":
        return self

    def __exit__(
        self,
        kind: Optional[Type[BaseException]],
        value: Optional[BaseException],
        traceback: Optional[TracebackType],
    ) -> None:
        self.close()

    def _spawn(self) -> _Child:
        child = _Child(self._options)
        self._life.started(child.pid)
        if self._options.on_exit is not None:
            # Only a thread of its own hears a child go while no call is made.
            threading.Thread(target=self._watch, args=(child,), daemon=True, name="foveal-watch-child").start()
        return child

    def _watch(self, child: _Child) -> None:
        """Waits for the child to go (without reaping it, which stays the
        call's or close()'s work) and reports it if no call is in flight to."""
        try:
            os.waitid(os.P_PID, child.pid, os.WEXITED | os.WNOWAIT)
        except OSError:
            pass  # already reaped: whoever reaped it reported it
        while self._child is child and not self.closed:
            if self._calls.acquire(timeout=0.05):
                try:
                    if self._child is child and not self.closed:
                        self._drop(child, self._gone(child, asked=False))
                finally:
                    self._calls.release()
                return

    def _ready_child(self) -> _Child:
        if self._life.stuck is not None:
            raise self._life.stuck.with_traceback(None)
        child = self._child
        if child is not None and not self._still_sound(child):
            self._drop(child, self._gone(child, asked=False))
            child = None
        if child is not None:
            return child
        wait = self._life.wait()
        if wait > 0 and self._closed.wait(wait):
            raise FovealClosedError()
        try:
            child = self._spawn()
        except OSError as error:
            failure = FovealStartError(self._options.name, error)
            self._life.start_failed(failure)
            raise failure from error
        with self._state:
            if self.closed:
                child.kill()
                self._life.ended(child.pid, child.reap(CLOSE_GRACE_SECONDS), None)
                child.release()
                raise FovealClosedError()
            self._child = child
        return child

    def _still_sound(self, child: _Child) -> bool:
        """Whether an idle child still runs and has written nothing unasked."""
        if child.process.poll() is not None or child.framer.holds_output:
            return False
        assert child.process.stdout is not None
        # Anything to read now, a line or the end, means it is not.
        data = _read(child.process.stdout.fileno())
        if data is None:
            return True
        with contextlib.suppress(FovealProtocolError):
            child.framer.output(data)
        return False

    def _exchange(self, child: _Child, line: bytes, timeout: float) -> Reply:
        options = self._options
        deadline = time.monotonic() + timeout
        process = child.process
        assert process.stdin is not None and process.stdout is not None and process.stderr is not None
        unsent = memoryview(line)
        with selectors.DefaultSelector() as selector:
            selector.register(process.stdin, selectors.EVENT_WRITE)
            selector.register(process.stdout, selectors.EVENT_READ)
            selector.register(process.stderr, selectors.EVENT_READ)
            late = False
            while True:
                if late:
                    error = FovealTimeoutError(options.name, timeout, child.framer.last_stderr_line)
                    self._drop(child, error)
                    raise error
                remaining = deadline - time.monotonic()
                # Past the deadline (this thread may not have run for a
                # while), what the pipes hold is read once more before the
                # call fails: a reply that came meanwhile answers it.
                late = remaining <= 0
                for key, _ in selector.select(max(remaining, 0)):
                    if key.fileobj is process.stdin:
                        try:
                            unsent = unsent[os.write(process.stdin.fileno(), unsent) :]
                        except BlockingIOError:
                            continue
                        except OSError:
                            # A broken pipe: the child's exit is what gets reported.
                            unsent = unsent[len(unsent) :]
                        if not unsent:
                            selector.unregister(process.stdin)
                    elif key.fileobj is process.stderr:
                        data = _read(process.stderr.fileno())
                        if data:
                            child.framer.error_output(data)
                        else:
                            selector.unregister(process.stderr)
                    else:
                        data = _read(process.stdout.fileno())
                        if data is None:
                            continue
                        if not data:
                            raise self._ended(child)
                        try:
                            child.framer.output(data)
                        except FovealProtocolError as error:
                            self._drop(child, error)
                            raise
                        reply_line = child.framer.next_line()
                        if reply_line is not None:
                            return self._answered(child, reply_line)

    def _answered(self, child: _Child, line: bytes) -> Reply:
        try:
            reply = child.framer.reply(line)
        except FovealProtocolError as error:
            self._drop(child, error)
            raise
        self._life.answered()
        return reply

    def _ended(self, child: _Child) -> FovealError:
        """The error for a child whose output ended before its reply."""
        if self.closed:
            self._drop(child, None)
            return FovealClosedError()
        error = self._gone(child)
        self._drop(child, error)
        return error

    def _gone(self, child: _Child, asked: bool = True) -> FovealError:
        """Why a child that went, or wrote what no call asked, is of no more use."""
        line = child.framer.next_line()
        if line is not None:
            return child.framer.unasked(line)
        returncode = child.reap(CLOSE_GRACE_SECONDS)
        if returncode is not None:
            # What it wrote on standard error just before it went.
            assert child.process.stderr is not None
            while True:
                data = _read(child.process.stderr.fileno())
                if not data:
                    break
                child.framer.error_output(data)
        return child.framer.exited(returncode, asked)

    def _drop(self, child: _Child, error: Optional[FovealError]) -> None:
        """Ends a child; with an error, a failure that counts for the back-off."""
        with self._state:
            if self._child is child:
                self._child = None
        child.kill()
        returncode = child.reap(CLOSE_GRACE_SECONDS * 4)
        child.release()
        self._life.ended(child.pid, returncode, error, at_start=not child.framer.wrote)

    def _end_gently(self, child: _Child) -> None:
        assert child.process.stdin is not None
        try:
            child.process.stdin.close()
        except OSError:
            pass
        returncode = child.reap(CLOSE_GRACE_SECONDS)
        if returncode is None:
            child.kill()
            returncode = child.reap(CLOSE_GRACE_SECONDS * 4)
        child.release()
        self._life.ended(child.pid, returncode, None)


def _read(fd: int) -> Optional[bytes]:
    """What can be read now: bytes, b"" at the end, None when nothing waits."""
    try:
        return os.read(fd, 65536)
    except BlockingIOError:
        return None
