"""The errors a call can raise. All derive from :class:`FovealError`."""

from __future__ import annotations

import signal
from typing import Optional


class FovealError(Exception):
    """Something kept foveal from answering a call."""


class FovealTimeoutError(FovealError, TimeoutError):
    """No reply within the timeout; the child was ended and the next call starts a new one."""

    def __init__(self, command: str, timeout: float, stderr: str = "") -> None:
        super().__init__(
            f"{command} did not answer within {timeout:g} s; "
            f"the child was ended and the next call starts a new one{_said(stderr)}"
        )
        self.timeout = timeout
        self.stderr = stderr
        """The child's last line on standard error, or ""."""


class FovealExitError(FovealError):
    """The child exited, or was ended by a signal, before it answered (or, told
    to ``on_exit``, while no call was waiting)."""

    def __init__(self, command: str, returncode: Optional[int], stderr: str, asked: bool = True) -> None:
        self.returncode = returncode
        self.exit_status: Optional[int] = returncode if returncode is not None and returncode >= 0 else None
        self.signal: Optional[str] = _signal_name(-returncode) if returncode is not None and returncode < 0 else None
        self.stderr = stderr
        if self.signal is not None:
            how = f"was ended by signal {self.signal}"
        elif returncode is None:
            how = "closed its output"
        else:
            how = f"exited with status {returncode}"
        said = f": {stderr}" if stderr else ""
        when = "before it answered" if asked else "while no call was waiting"
        super().__init__(f"{command} {how} {when}{said}")


class FovealStartError(FovealError):
    """The child could not be started (no such command, not executable), or,
    raised by the client's constructor, the bundled binaries cannot run on
    this system's C library (below glibc ``GLIBC_FLOOR``)."""

    def __init__(
        self,
        command: str,
        cause: Optional[OSError] = None,
        why: str = "",
        glibc_found: Optional[str] = None,
        glibc_needed: Optional[str] = None,
    ) -> None:
        super().__init__(f"could not start {command}: {why or (cause and cause.strerror) or cause}")
        self.__cause__ = cause
        self.glibc_found = glibc_found
        """From the floor check: the system's glibc version, None when its C library is not glibc."""
        self.glibc_needed = glibc_needed
        """From the floor check: the glibc the bundled binaries need."""


class FovealProtocolError(FovealError):
    """The child wrote a line that is not one JSON object; it was ended."""

    def __init__(self, command: str, what: str, line: str, stderr: str = "") -> None:
        super().__init__(f"{command} {what}; the child was ended and the next call starts a new one{_said(stderr)}")
        self.line = line
        self.stderr = stderr
        """The child's last line on standard error, or ""."""


class FovealClosedError(FovealError):
    """``close()`` came before the reply, or the call came after ``close()``."""

    def __init__(self) -> None:
        super().__init__("the foveal client was closed")


def _said(stderr: str) -> str:
    return f" (its last line on standard error: {stderr})" if stderr else ""


def _signal_name(number: int) -> str:
    try:
        return signal.Signals(number).name
    except ValueError:
        return f"signal {number}"
