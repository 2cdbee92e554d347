"""The asyncio client: one child, one request line at a time, calls queued in
the order they were made."""

from __future__ import annotations

import asyncio
import contextlib
from types import TracebackType
from typing import List, Optional, Type

from ._common import CLOSE_GRACE_SECONDS, Client, exited, read_reply, request_line, too_long, unasked, with_stderr
from .errors import (
    GlanceClosedError,
    GlanceError,
    GlanceProtocolError,
    GlanceStartError,
    GlanceTimeoutError,
)
from .types import Reply


class _Child:
    """A running child; a task of its own reads its reply lines and hands each
    to the call waiting for it."""

    def __init__(self, process: asyncio.subprocess.Process, name: str, max_reply_bytes: int) -> None:
        self.process = process
        self.name = name
        self.max_reply_bytes = max_reply_bytes
        self.err = ""
        self.waiter: Optional["asyncio.Future[bytes]"] = None
        # Set once the child can answer no more: why.
        self.failure: Optional[GlanceError] = None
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
            self.err = with_stderr(self.err, data)

    async def _read_replies(self) -> None:
        assert self.process.stdout is not None
        while True:
            try:
                line = await self.process.stdout.readuntil(b"\n")
            except asyncio.IncompleteReadError:
                break
            except asyncio.LimitOverrunError:
                self._fail(too_long(self.name, self.max_reply_bytes))
                # The stream stops reading while its buffer is full, and the
                # child is not seen to have gone until its output has ended:
                # the rest is read and dropped.
                while await self.process.stdout.read(65536):
                    pass
                return
            waiter = self.waiter
            if waiter is None or waiter.done():
                self._fail(unasked(self.name, line))
                return
            self.waiter = None
            waiter.set_result(line[:-1])
        returncode = await self.process.wait()
        with contextlib.suppress(Exception):
            await self.stderr_task
        self._fail(exited(self.name, returncode, self.err))

    def _fail(self, error: GlanceError) -> None:
        if self.failure is None:
            self.failure = error
        self.kill()
        waiter = self.waiter
        self.waiter = None
        if waiter is not None and not waiter.done():
            waiter.set_exception(self.failure)


class AsyncGlance(Client):
    """Runs glance (or glance-sim) as a child process and asks it, for asyncio.

    ``async with AsyncGlance() as glance: reply = await glance.snapshot()``.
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

    async def start(self) -> "AsyncGlance":
        """Starts the child now rather than at the first call. A child that
        cannot be started is tried again, and reported, by the first call."""
        async with self._lock():
            if self._child is None and not self._closed:
                try:
                    self._child = await self._spawn()
                except OSError:
                    self._backoff.failed()
        return self

    async def snapshot(
        self,
        *,
        excluded_apps: Optional[List[str]] = None,
        identity_only: Optional[bool] = None,
        content_apps: Optional[List[str]] = None,
    ) -> Reply:
        """Asks once and returns the reply.

        Raises GlanceTimeoutError, GlanceExitError, GlanceStartError,
        GlanceProtocolError or GlanceClosedError (all GlanceError).
        """
        line = request_line(self._options, excluded_apps, identity_only, content_apps)
        async with self._lock():
            if self._closed:
                raise GlanceClosedError()
            child = await self._ready_child()
            try:
                return await self._exchange(child, line)
            except GlanceError:
                raise
            except BaseException:
                # Cancelled half-way: its reply could still come and answer
                # the next call.
                await self._drop(child)
                raise

    async def close(self) -> None:
        """Ends the child; calls not yet answered raise GlanceClosedError.
        Returns once the child has gone."""
        if self._closed:
            return
        self._closed = True
        self._event().set()
        child = self._child
        self._child = None
        if child is None:
            return
        waiter = child.waiter
        child.waiter = None
        if waiter is not None and not waiter.done():
            waiter.set_exception(GlanceClosedError())
        assert child.process.stdin is not None
        child.process.stdin.close()
        try:
            await asyncio.wait_for(asyncio.shield(child.process.wait()), CLOSE_GRACE_SECONDS)
        except asyncio.TimeoutError:
            child.kill()
        await child.gone()

    async def __aenter__(self) -> "AsyncGlance":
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
            limit=options.max_reply_bytes + 1,
        )
        return _Child(process, options.name, options.max_reply_bytes)

    async def _ready_child(self) -> _Child:
        child = self._child
        if child is not None and child.failure is not None:
            # It went, or wrote something unasked, while no call was in flight.
            await self._drop(child)
            child = None
        if child is not None:
            return child
        wait = self._backoff.wait()
        if wait > 0:
            with contextlib.suppress(asyncio.TimeoutError):
                await asyncio.wait_for(self._event().wait(), wait)
        if self._closed:
            raise GlanceClosedError()
        try:
            child = await self._spawn()
        except OSError as error:
            self._backoff.failed()
            raise GlanceStartError(self._options.name, error) from error
        if self._closed:
            child.kill()
            await child.gone()
            raise GlanceClosedError()
        self._child = child
        return child

    async def _exchange(self, child: _Child, line: bytes) -> Reply:
        options = self._options
        loop = asyncio.get_running_loop()
        waiter: "asyncio.Future[bytes]" = loop.create_future()
        child.waiter = waiter
        assert child.process.stdin is not None
        child.process.stdin.write(line)
        try:
            await asyncio.wait_for(self._send_and_wait(child, waiter), options.timeout)
        except asyncio.TimeoutError:
            await self._drop(child)
            raise GlanceTimeoutError(options.name, options.timeout) from None
        except GlanceError as error:
            await self._drop(child)
            if self._closed:
                raise GlanceClosedError() from error
            raise
        try:
            reply = read_reply(options.name, waiter.result())
        except GlanceProtocolError:
            await self._drop(child)
            raise
        self._backoff.succeeded()
        return reply

    @staticmethod
    async def _send_and_wait(child: _Child, waiter: "asyncio.Future[bytes]") -> None:
        assert child.process.stdin is not None
        try:
            await child.process.stdin.drain()
        except (BrokenPipeError, ConnectionResetError):
            pass  # the child's exit is what gets reported
        await waiter

    async def _drop(self, child: _Child) -> None:
        """Ends a child that failed and counts the failure for the back-off."""
        if self._child is child:
            self._child = None
        child.kill()
        await child.gone()
        self._backoff.failed()
