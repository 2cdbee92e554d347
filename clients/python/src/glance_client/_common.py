"""What the synchronous and the asyncio client share, none of it doing I/O:
their options, the request line, the reading of a reply line, the errors a
broken stream or an exit gives, and the back-off between restarts."""

from __future__ import annotations

import json
import os
import time
from dataclasses import dataclass, field
from typing import Dict, List, Mapping, Optional, Sequence, Union, cast

from .errors import GlanceExitError, GlanceProtocolError
from .types import Reply

PARENT = "parent"
"""``own_pid`` default: the pid of the process that makes the request."""

OwnPid = Union[int, None, str]

# What is kept of the child's standard error for an exit error's message.
STDERR_TAIL_CHARS = 2000
# How long close() waits for the child to leave after its input ends.
CLOSE_GRACE_SECONDS = 0.5


@dataclass
class Options:
    command: str = "glance"
    args: Sequence[str] = ()
    own_pid: OwnPid = PARENT
    timeout: float = 2.0
    restart_delay: float = 0.1
    max_restart_delay: float = 5.0
    # Far above any reply glance writes: a longer line means a broken
    # stream, not a large reply.
    max_reply_bytes: int = 8 * 1024 * 1024
    env: Optional[Mapping[str, str]] = None
    cwd: Optional[str] = None
    name: str = field(init=False, default="")

    def __post_init__(self) -> None:
        if not isinstance(self.command, str) or not self.command:
            raise TypeError("command must be a non-empty string")
        if isinstance(self.args, str) or not all(isinstance(arg, str) for arg in self.args):
            raise TypeError("args must be a sequence of strings")
        self.args = list(self.args)
        if self.own_pid is not None and self.own_pid != PARENT and not _is_int(self.own_pid):
            raise TypeError('own_pid must be an int, "parent" or None')
        for key in ("timeout", "max_reply_bytes"):
            if not _is_number(getattr(self, key)) or not 0 < getattr(self, key) < float("inf"):
                raise TypeError(f"{key} must be a positive number")
        for key in ("restart_delay", "max_restart_delay"):
            if not _is_number(getattr(self, key)) or not 0 <= getattr(self, key) < float("inf"):
                raise TypeError(f"{key} must be a number >= 0")
        self.name = os.path.basename(self.command)


def request_line(
    options: Options,
    excluded_apps: Optional[List[str]],
    identity_only: Optional[bool],
    content_apps: Optional[List[str]],
) -> bytes:
    request: Dict[str, object] = {}
    if excluded_apps is not None:
        request["excludedApps"] = _strings("excluded_apps", excluded_apps)
    own_pid = os.getpid() if options.own_pid == PARENT else options.own_pid
    if own_pid is not None:
        request["ownPid"] = own_pid
    if identity_only is not None:
        if not isinstance(identity_only, bool):
            raise TypeError("identity_only must be a bool")
        request["identityOnly"] = identity_only
    if content_apps is not None:
        request["contentApps"] = _strings("content_apps", content_apps)
    return json.dumps(request, ensure_ascii=False, separators=(",", ":")).encode("utf-8") + b"\n"


class Client:
    """The options a client is made with, checked at once, and its back-off."""

    def __init__(
        self,
        command: str = "glance",
        args: Sequence[str] = (),
        *,
        own_pid: OwnPid = PARENT,
        timeout: float = 2.0,
        restart_delay: float = 0.1,
        max_restart_delay: float = 5.0,
        max_reply_bytes: int = 8 * 1024 * 1024,
        env: Optional[Mapping[str, str]] = None,
        cwd: Optional[str] = None,
    ) -> None:
        self._options = Options(
            command, args, own_pid, timeout, restart_delay, max_restart_delay, max_reply_bytes, env, cwd
        )
        self._backoff = BackOff(restart_delay, max_restart_delay)
        self._begin()

    def _begin(self) -> None:
        """Sets up the rest of the client once its options are checked."""
        raise NotImplementedError


def read_reply(name: str, line: bytes) -> Reply:
    """The reply on one line (its line feed removed); a line that is not one
    JSON object raises GlanceProtocolError."""
    text = decode(line)
    try:
        reply = json.loads(text)
    except ValueError:
        reply = None
    if not isinstance(reply, dict):
        raise GlanceProtocolError(name, "answered with a line that is not one JSON object", text)
    return cast(Reply, reply)


class BackOff:
    """Children in a row that died or misbehaved without one good answer, and
    when the next may start. The first restart after a child that worked is
    immediate; a child that keeps failing waits twice as long each time, up to
    the cap."""

    def __init__(self, delay: float, cap: float) -> None:
        self._delay = delay
        self._cap = cap
        self._failures = 0
        self._not_before = 0.0

    def failed(self) -> None:
        self._failures += 1
        wait = 0.0 if self._failures <= 1 else min(self._cap, self._delay * 2 ** (self._failures - 2))
        self._not_before = time.monotonic() + wait

    def succeeded(self) -> None:
        self._failures = 0

    def wait(self) -> float:
        """Seconds to wait before the next start."""
        return max(0.0, self._not_before - time.monotonic())


def too_long(name: str, max_reply_bytes: int) -> GlanceProtocolError:
    return GlanceProtocolError(name, f"wrote a reply line longer than {max_reply_bytes} bytes", "")


def unasked(name: str, line: bytes) -> GlanceProtocolError:
    return GlanceProtocolError(name, "wrote a line that answers no request", decode(line))


def exited(name: str, returncode: Optional[int], stderr: str) -> GlanceExitError:
    """The error for a child that went before it answered, with the end of
    what it wrote on standard error."""
    return GlanceExitError(name, returncode, stderr.strip())


def with_stderr(kept: str, data: bytes) -> str:
    """What is kept of the child's standard error once data has come."""
    return (kept + decode(data))[-STDERR_TAIL_CHARS:]


def decode(data: bytes) -> str:
    # A child may write anything: bytes that are not UTF-8 must not raise.
    return data.decode("utf-8", errors="replace")


def _strings(key: str, values: List[str]) -> List[str]:
    if isinstance(values, str) or not all(isinstance(value, str) for value in values):
        raise TypeError(f"{key} must be a list of strings")
    return list(values)


def _is_int(value: object) -> bool:
    return isinstance(value, int) and not isinstance(value, bool)


def _is_number(value: object) -> bool:
    return isinstance(value, (int, float)) and not isinstance(value, bool)
