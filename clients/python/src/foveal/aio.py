"""The asyncio client: one child, one request line at a time, calls queued in
the order they were made."""

from __future__ import annotations

import asyncio
import contextlib
from types import TracebackType
from typing import AsyncIterator, List, Optional, Type

from ._common import (
    CLOSE_GRACE_SECONDS,
    DEFAULT_WAIT_MS,
    Client,
    Framer,
    Lifecycle,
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
    """A running child; a task of its own reads its reply lines, hands each
    to the call waiting for it, and reports the child's end, also while no
    call waits."""

    def __init__(self, process: asyncio.subprocess.Process, options: Options, life: Lifecycle) -> None:
        self.process = process
        self.framer = Framer(options.name, options.max_reply_bytes)
        self.life = life
        self.waiter: Optional["asyncio.Future[bytes]"] = None
        # Set once the child can answer no more: why.
        self.failure: Optional[FovealError] = None
        # Set when close() ends it: its end is no failure.
        self.closing = False
        self.stderr_task = asyncio.ensure_future(self._read_stderr())
        self.reader_task = asyncio.ensure_future(self._read_replies())

    @property
    def pid(self) -> int:
        return self.process.pid

    def kill(self) -> None:
        with contextlib.suppress(ProcessLookupError):
            self.process.kill()

    async def gone(self) -> None:
        await self.process.wait()
        await asyncio.gather(self.reader_task, self.stderr_task, return_exceptions=True)
        stdin = self.process.stdin
        if stdin is not None:
            stdin.close()
            # Takes in a broken pipe's error, which asyncio would otherwise
            # log as never retrieved.
            with contextlib.suppress(Exception):
                await stdin.wait_closed()

    async def _read_stderr(self) -> None:
        assert self.process.stderr is not None
        while True:
            data = await self.process.stderr.read(65536)
            if not data:
                return
            self.framer.error_output(data)

    async def _read_replies(self) -> None:
        assert self.process.stdout is not None
        try:
            await self._hand_on_replies()
        finally:
            # The child is not seen to have gone until its output has ended:
            # what is left is read and dropped.
            while await self.process.stdout.read(65536):
                pass
            returncode = await self.process.wait()
            with contextlib.suppress(Exception):
                await self.stderr_task
            self.fail(self.framer.exited(returncode, asked=self.waiter is not None))
            self.life.ended(self.pid, returncode, None if self.closing else self.failure,
                            at_start=not self.framer.wrote)

    async def _hand_on_replies(self) -> None:
        assert self.process.stdout is not None
        while True:
            data = await self.process.stdout.read(65536)
            if not data:
                return
            try:
                self.framer.output(data)
            except FovealProtocolError as error:
                self.fail(error)
                return
            line = self.framer.next_line()
            while line is not None:
                waiter = self.waiter
                if waiter is None or waiter.done():
                    self.fail(self.framer.unasked(line))
                    return
                self.waiter = None
                waiter.set_result(line)
                line = self.framer.next_line()

    def fail(self, error: FovealError) -> None:
        """Ends the child for a reason; the first reason is the one told."""
        if self.failure is None:
            self.failure = error
        self.kill()
        waiter = self.waiter
        self.waiter = None
        if waiter is not None and not waiter.done():
            waiter.set_exception(self.failure)


# Loop turns that carry a reply from the pipe to its call: the transport
# reads it, the reader task hands it on (each turn also polls the pipes).
_TURNS_TO_HAND_ON = 4


async def _take_in_what_is_pending(child: _Child, waiter: "asyncio.Future[bytes]") -> None:
    """A deadline that passed while the loop was kept busy (by the parent's
    own work) fires before the loop has read the pipes: a reply may be
    waiting there. A few turns of the loop take it in, and the call fails
    only for a reply that has really not come."""
    for _ in range(_TURNS_TO_HAND_ON):
        if waiter.done():
            return
        await asyncio.sleep(0)
    if not waiter.done():
        raise asyncio.TimeoutError()


class AsyncFoveal(Client):
    """Runs foveal (or foveal-sim) as a child process and asks it, for asyncio.

    ``async with AsyncFoveal() as foveal: reply = await foveal.snapshot()``.
    Concurrent calls are answered one at a time, in the order they were made.
    """

    def _begin(self) -> None:
        # Made in the running loop on first use (Python 3.9 binds a lock to
        # the loop current when it is made).
        self._calls: Optional[asyncio.Lock] = None
        self._closing: Optional[asyncio.Event] = None
        self._closed = False
        self._child: Optional[_Child] = None

    @property
    def pid(self) -> Optional[int]:
        """The running child's process id, or None while none runs."""
        child = self._child
        return child.pid if child is not None and child.failure is None else None

    @property
    def closed(self) -> bool:
        return self._closed

    async def start(self) -> "AsyncFoveal":
        """Starts the child now rather than at the first call. A child that
        cannot be started is tried again, and reported, by the first call."""
        async with self._lock():
            if self._child is None and not self._closed:
                try:
                    self._child = await self._spawn()
                except OSError as error:
                    self._life.start_failed(FovealStartError(self._options.name, error))
        return self

    async def snapshot(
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
        return await self._ask(line, self._options.timeout)

    async def watch(
        self,
        *,
        excluded_apps: Optional[List[str]] = None,
        identity_only: Optional[bool] = None,
        content_apps: Optional[List[str]] = None,
        wait_ms: int = DEFAULT_WAIT_MS,
    ) -> AsyncIterator[Reply]:
        """Yields the first reply, then each reply that differs from the last
        one yielded (in appId, pid, windowId, title or reason), the moment
        foveal sees the change: ``async for reply in foveal.watch(): ...``.

        As Foveal.watch: the waits go back to back, each carrying the last
        reply yielded, so that a restart of the child neither repeats nor
        loses a change. Leaving the loop ends the watch; cancelling the task
        ends a wait under way (the child is then started anew). Raises
        FovealClosedError once close() is called.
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
                reply = await self._ask(line, timeout)
            except FovealClosedError:
                raise
            except FovealError:
                if self._life.stuck is not None or self._closed:
                    raise
                continue
            if last is None or differs(last, reply):
                last = reply
                yield reply

    async def _ask(self, line: bytes, timeout: float) -> Reply:
        async with self._lock():
            if self._closed:
                raise FovealClosedError()
            child = await self._ready_child()
            try:
                return await self._exchange(child, line, timeout)
            except FovealError:
                raise
            except BaseException:
                # Cancelled half-way: its reply could still come and answer
                # the next call.
                await self._drop(child, FovealError("a call to it was cancelled"))
                raise

    async def close(self) -> None:
        """Ends the child; calls not yet answered raise FovealClosedError.
        Returns once the child has gone."""
        if self._closed:
            return
        self._closed = True
        self._event().set()
        child = self._child
        self._child = None
        if child is None:
            return
        child.closing = True
        waiter = child.waiter
        child.waiter = None
        if waiter is not None and not waiter.done():
            waiter.set_exception(FovealClosedError())
        assert child.process.stdin is not None
        child.process.stdin.close()
        try:
            await asyncio.wait_for(asyncio.shield(child.process.wait()), CLOSE_GRACE_SECONDS)
        except asyncio.TimeoutError:
            child.kill()
        await child.gone()

    async def __aenter__(self) -> "AsyncFoveal":
        return await self.start()

    async def __aexit__(
        self,
        kind: Optional[Type[BaseException]],
        value: Optional[BaseException],
        traceback: Optional[TracebackType],
    ) -> None:
        await self.close()

    def _lock(self) -> asyncio.Lock:
        if self._calls is None:
            self._calls = asyncio.Lock()
        return self._calls

    def _event(self) -> asyncio.Event:
        if self._closing is None:
            self._closing = asyncio.Event()
        return self._closing

    async def _spawn(self) -> _Child:
        options = self._options
        process = await asyncio.create_subprocess_exec(
            options.command,
            *options.args,
            stdin=asyncio.subprocess.PIPE,
            stdout=asyncio.subprocess.PIPE,
            stderr=asyncio.subprocess.PIPE,
            env=None if options.env is None else dict(options.env),
            cwd=options.cwd,
        )
        self._life.started(process.pid)
        return _Child(process, options, self._life)

    async def _ready_child(self) -> _Child:
        if self._life.stuck is not None:
            raise self._life.stuck.with_traceback(None)
        child = self._child
        if child is not None and child.failure is not None:
            # It went, or wrote something unasked, while no call was in flight.
            await self._drop(child, child.failure)
            child = None
        if child is not None:
            return child
        wait = self._life.wait()
        if wait > 0:
            with contextlib.suppress(asyncio.TimeoutError):
                await asyncio.wait_for(self._event().wait(), wait)
        if self._closed:
            raise FovealClosedError()
        try:
            child = await self._spawn()
        except OSError as error:
            failure = FovealStartError(self._options.name, error)
            self._life.start_failed(failure)
            raise failure from error
        if self._closed:
            child.closing = True
            child.kill()
            await child.gone()
            raise FovealClosedError()
        self._child = child
        return child

    async def _exchange(self, child: _Child, line: bytes, timeout: float) -> Reply:
        options = self._options
        loop = asyncio.get_running_loop()
        waiter: "asyncio.Future[bytes]" = loop.create_future()
        child.waiter = waiter
        assert child.process.stdin is not None
        child.process.stdin.write(line)
        try:
            await self._send_and_wait(child, waiter, timeout)
        except asyncio.TimeoutError:
            late = FovealTimeoutError(options.name, timeout, child.framer.last_stderr_line)
            await self._drop(child, late)
            raise late from None
        except FovealError as error:
            await self._drop(child, error)
            if self._closed:
                raise FovealClosedError() from error
            raise
        try:
            reply = child.framer.reply(waiter.result())
        except FovealProtocolError as error:
            await self._drop(child, error)
            raise
        self._life.answered()
        return reply

    @staticmethod
    async def _send_and_wait(child: _Child, waiter: "asyncio.Future[bytes]", timeout: float) -> None:
        """Writes the request and waits for its reply line, or raises
        asyncio.TimeoutError once the timeout has passed with no reply."""
        loop = asyncio.get_running_loop()
        deadline = loop.time() + timeout
        assert child.process.stdin is not None
        try:
            await asyncio.wait_for(child.process.stdin.drain(), timeout)
        except (BrokenPipeError, ConnectionResetError):
            pass  # the child's exit is what gets reported
        remaining = deadline - loop.time()
        if remaining > 0:
            await asyncio.wait([waiter], timeout=remaining)
        if not waiter.done():
            await _take_in_what_is_pending(child, waiter)
        waiter.result()

    async def _drop(self, child: _Child, error: Optional[FovealError]) -> None:
        """Ends a child that failed; its reader tells its end, with this
        error unless an earlier one ended it, and counts it for the back-off."""
        if self._child is child:
            self._child = None
        if error is not None:
            child.fail(error)
        child.kill()
        await child.gone()
