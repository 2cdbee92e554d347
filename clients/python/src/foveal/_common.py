"""What the synchronous and the asyncio client share, none of it doing I/O:
their options, the request line, the framing of the child's output and the
cap on a reply line, the check of a reply against foveal's shapes, the errors
a broken stream or an exit gives, and the child's lifecycle (the back-off
between restarts, and the exits and restarts the parent is told of). Each
client only moves bytes between the pipes and this core."""

from __future__ import annotations

import json
import os
import re
import sys
import time
from dataclasses import dataclass, field
from pathlib import Path
from typing import Callable, Dict, List, Mapping, Optional, Sequence, Set, Tuple, Union, cast

from ._floor import GLIBC_FLOOR, below_floor, glibc_version
from .errors import FovealError, FovealExitError, FovealProtocolError, FovealStartError
from .types import Reply

PARENT = "parent"
"""``own_pid`` default: the pid of the process that makes the request."""

OwnPid = Union[int, None, str]

# foveal refuses a longer request line (not counting its line feed) with
# {"reason":"unavailable"}, which says nothing of why.
MAX_REQUEST_BYTES = 65535
# The largest process id foveal takes: it ignores an ownPid outside signed 32
# bits, and no process has an id of 0 or less.
MAX_PID = 2**31 - 1

# What is kept of the child's standard error for an exit error's message.
STDERR_TAIL_CHARS = 2000
# How long close() waits for the child to leave after its input ends.
CLOSE_GRACE_SECONDS = 0.5

BUNDLED = Path(__file__).resolve().parent / "bin"
"""Where a wheel with the binaries inside holds them."""


def bundled_command(name: str) -> Optional[str]:
    """The path of the bundled ``foveal`` or ``foveal-sim``, or None when this
    installation brought none (or the name is another)."""
    if name not in ("foveal", "foveal-sim"):
        return None
    file = BUNDLED / (name + ".exe" if sys.platform == "win32" else name)
    return str(file) if os.access(file, os.X_OK) else None


@dataclass(frozen=True)
class ChildExit:
    """A child that went, whoever ended it; told also while no call waits."""

    pid: int
    returncode: Optional[int]
    """Its exit status, or minus the signal that ended it."""
    error: Optional[FovealError]
    """Why it went, as a waiting call would have been told; None when close() ended it."""


@dataclass(frozen=True)
class ChildRestart:
    """A child started in the place of one that went (not the first child)."""

    pid: int


OnExit = Callable[[ChildExit], None]
OnRestart = Callable[[ChildRestart], None]


@dataclass
class Options:
    command: str = "foveal"
    args: Sequence[str] = ()
    own_pid: OwnPid = PARENT
    timeout: float = 2.0
    restart_delay: float = 0.1
    max_restart_delay: float = 5.0
    # Far above any reply foveal writes: a longer line means a broken
    # stream, not a large reply.
    max_reply_bytes: int = 8 * 1024 * 1024
    env: Optional[Mapping[str, str]] = None
    cwd: Optional[str] = None
    on_exit: Optional[OnExit] = None
    on_restart: Optional[OnRestart] = None
    name: str = field(init=False, default="")

    def __post_init__(self) -> None:
        if not isinstance(self.command, str) or not self.command:
            raise TypeError("command must be a non-empty string")
        if isinstance(self.args, str) or not all(isinstance(arg, str) for arg in self.args):
            raise TypeError("args must be a sequence of strings")
        self.args = list(self.args)
        if self.own_pid is not None and self.own_pid != PARENT and not _is_pid(self.own_pid):
            # An own_pid foveal ignores, or that names no process, would turn
            # the own-process exclusion off without a word.
            raise TypeError(f'own_pid must be a process id (an int from 1 to {MAX_PID}), "parent" or None,'
                            f" not {self.own_pid!r}")
        for key in ("timeout", "max_reply_bytes"):
            if not _is_number(getattr(self, key)) or not 0 < getattr(self, key) < float("inf"):
                raise TypeError(f"{key} must be a positive number")
        for key in ("restart_delay", "max_restart_delay"):
            if not _is_number(getattr(self, key)) or not 0 <= getattr(self, key) < float("inf"):
                raise TypeError(f"{key} must be a number >= 0")
        for key in ("on_exit", "on_restart"):
            if getattr(self, key) is not None and not callable(getattr(self, key)):
                raise TypeError(f"{key} must be callable or None")
        # Named as on every system: a Windows program's .exe is no part of it.
        self.name = os.path.basename(self.command)
        if self.name.lower().endswith(".exe"):
            self.name = self.name[:-4]
        # The bare names run the binaries this package brought, else PATH's.
        bundled = bundled_command(self.command)
        # Only the bundled binaries have a floor: a foveal built on this
        # system runs on its C library.
        if bundled is not None and sys.platform.startswith("linux"):
            found = glibc_version()
            unfit = below_floor(found)
            if unfit is not None:
                raise FovealStartError(self.name, why=unfit, glibc_found=found, glibc_needed=GLIBC_FLOOR)
        self.command = bundled or self.command


COMPARED_KEYS = ("appId", "pid", "windowId", "title", "reason")
"""What foveal compares of a reply to tell a change; the rest (the names,
the browser flag, the text excerpt) is not what the user looks at."""

MAX_WAIT_MS = 60000
DEFAULT_WAIT_MS = 30000


def compared_part(reply: Mapping[str, object]) -> Dict[str, object]:
    """The compared keys of a reply: what a wait sends as waitForChange."""
    return {key: reply[key] for key in COMPARED_KEYS if key in reply}


def differs(a: Mapping[str, object], b: Mapping[str, object]) -> bool:
    """Whether two replies tell of something else, as foveal decides it."""
    return any((key in a) != (key in b) or a.get(key) != b.get(key) for key in COMPARED_KEYS)


def check_wait_ms(wait_ms: object) -> int:
    if isinstance(wait_ms, bool) or not isinstance(wait_ms, int) or not 1 <= wait_ms <= MAX_WAIT_MS:
        raise TypeError(f"wait_ms must be an int from 1 to {MAX_WAIT_MS}, not {wait_ms!r}")
    return wait_ms


def request_line(
    options: Options,
    excluded_apps: Optional[List[str]],
    identity_only: Optional[bool],
    content_apps: Optional[List[str]],
    wait: Optional[Tuple[Mapping[str, object], int]] = None,
) -> bytes:
    """The request's line; with `wait` (the last reply and waitMs), one that
    waits for a change from that reply."""
    request: Dict[str, object] = {}
    if excluded_apps is not None:
        # foveal compares the entries with the lower-cased id and name,
        # unchanged: an entry with capitals would never match.
        request["excludedApps"] = [lower_case(entry) for entry in _strings("excluded_apps", excluded_apps)]
    own_pid = os.getpid() if options.own_pid == PARENT else options.own_pid
    if own_pid is not None:
        request["ownPid"] = own_pid
    if identity_only is not None:
        if not isinstance(identity_only, bool):
            raise TypeError("identity_only must be a bool")
        request["identityOnly"] = identity_only
    if content_apps is not None:
        request["contentApps"] = _strings("content_apps", content_apps)
    if wait is not None:
        request["waitForChange"] = compared_part(wait[0])
        request["waitMs"] = wait[1]
    line = json.dumps(request, ensure_ascii=False, separators=(",", ":")).encode("utf-8")
    if len(line) > MAX_REQUEST_BYTES:
        raise TypeError(
            f"the request would be a line of {len(line)} bytes, over foveal's limit of {MAX_REQUEST_BYTES} bytes"
            ' (foveal would answer it with {"reason":"unavailable"})'
        )
    return line + b"\n"


def lower_case(text: str) -> str:
    """Lower case as foveal takes it: Unicode's full mapping, one scalar at a
    time, so that no context rule (a final sigma) applies."""
    return "".join(scalar.lower() for scalar in text)


class Framer:
    """One child's output cut into reply lines, with the cap on a line, and
    the end of its standard error."""

    def __init__(self, name: str, max_reply_bytes: int) -> None:
        self._name = name
        self._cap = max_reply_bytes
        self._partial = bytearray()
        self._lines: List[bytes] = []
        self.stderr = ""
        self.wrote = False
        """Whether the child has written anything on standard output."""

    def output(self, data: bytes) -> None:
        """Takes in what was read from standard output. A line past the cap
        raises FovealProtocolError."""
        self.wrote = self.wrote or bool(data)
        self._partial += data
        while True:
            newline = self._partial.find(b"\n")
            if newline < 0:
                break
            self._lines.append(bytes(self._partial[:newline]))
            del self._partial[: newline + 1]
        if len(self._partial) > self._cap:
            raise FovealProtocolError(
                self._name, f"wrote a reply line longer than {self._cap} bytes", "", self.last_stderr_line
            )

    def next_line(self) -> Optional[bytes]:
        """The oldest whole line not yet taken, or None."""
        return self._lines.pop(0) if self._lines else None

    @property
    def holds_output(self) -> bool:
        """Whether anything was written that no call took."""
        return bool(self._lines or self._partial)

    def error_output(self, data: bytes) -> None:
        self.stderr = (self.stderr + decode(data))[-STDERR_TAIL_CHARS:]

    @property
    def last_stderr_line(self) -> str:
        """The child's last line on standard error (foveal-sim's word on a
        broken desktop file, say), or ""."""
        return self.stderr.strip().rsplit("\n", 1)[-1].strip()

    def reply(self, line: bytes) -> Reply:
        """The reply on one line; anything but one of foveal's shapes raises
        FovealProtocolError."""
        text = decode(line)
        try:
            reply = json.loads(text)
        except ValueError:
            reply = None
        fault = reply_fault(reply)
        if fault is not None:
            what = "is not one JSON object" if not isinstance(reply, dict) else fault
            raise FovealProtocolError(self._name, f"answered with a line that {what}", text, self.last_stderr_line)
        return cast(Reply, reply)

    def unasked(self, line: bytes) -> FovealProtocolError:
        return FovealProtocolError(self._name, "wrote a line that answers no request", decode(line), self.last_stderr_line)

    def exited(self, returncode: Optional[int], asked: bool = True) -> FovealExitError:
        """The error for a child that went before it answered, or (not
        asked) while no call was waiting."""
        return FovealExitError(self._name, returncode, self.stderr.strip(), asked)


_BARE_REASONS = ("locked", "no-window", "excluded", "unavailable")
_IDENTITY = {"appId": str, "appName": str, "pid": int, "browser": bool}
_WINDOW = {"windowId": str, "title": str, "url": str}


def reply_fault(reply: object) -> Optional[str]:
    """Why a parsed reply is none of the shapes foveal writes, or None: a line
    of another program (an echo of the request, say) must not pass for an
    answer."""
    if not isinstance(reply, dict):
        return "is not one JSON object"
    if "appId" not in reply:
        if len(reply) == 1 and reply.get("reason") in _BARE_REASONS:
            return None
        return "is no reply foveal writes: neither a reason alone nor an application"
    for key, kind in _IDENTITY.items():
        value = reply.get(key)
        if not isinstance(value, kind) or (kind is int and isinstance(value, bool)):
            return f"has no {kind.__name__} {key}"
    rest = [key for key in reply if key not in _IDENTITY]
    reason = reply.get("reason")
    if reason is None and "windowId" in reply:
        for key in rest:
            if key in _WINDOW:
                if not isinstance(reply[key], str):
                    return f"has a {key} that is not a string"
            elif key != "content":
                return f"has a key foveal does not write beside a window: {key}"
        return _content_fault(reply["content"], ("captured", "unsupported")) if "content" in reply else None
    if reason is None or reason == "no-window":
        extra = [key for key in rest if key != "reason"]
        return f"has keys foveal does not write with this reply: {', '.join(extra)}" if extra else None
    if reason == "permission":
        extra = [key for key in rest if key not in ("reason", "content")]
        if extra:
            return f"has keys foveal does not write with this reply: {', '.join(extra)}"
        return _content_fault(reply["content"], ("permission",)) if "content" in reply else None
    return f"has a reason foveal does not give with an application: {json.dumps(reason)}"


def _content_fault(content: object, statuses: Sequence[str]) -> Optional[str]:
    if not isinstance(content, dict):
        return "has a content that is no object"
    if sorted(content) != ["body", "selection", "status", "truncated"]:
        return f"has a content with keys {','.join(sorted(content))}"
    if content["status"] not in statuses:
        return f"has a content of status {json.dumps(content['status'])} here"
    if not isinstance(content["body"], str) or not isinstance(content["selection"], str):
        return "has a content whose texts are not strings"
    if not isinstance(content["truncated"], bool):
        return "has a content whose truncated flag is not a Boolean"
    if content["status"] != "captured" and (content["body"] or content["selection"] or content["truncated"]):
        return f"has text in a content of status {content['status']}"
    return None


class Lifecycle:
    """A client's children, one after another: the back-off between starts,
    and the exits and restarts the parent is told of, each once.

    Children in a row that died or misbehaved without one good answer set the
    wait: the first restart after a child that worked is immediate; a child
    that keeps failing waits twice as long each time, up to the cap."""

    def __init__(self, options: Options) -> None:
        self._delay = options.restart_delay
        self._cap = options.max_restart_delay
        self._on_exit = options.on_exit
        self._on_restart = options.on_restart
        self._failures = 0
        self._not_before = 0.0
        self._starts = 0
        self._told: Set[int] = set()
        # How the last child that wrote nothing failed, while none has
        # answered since; and the error every call gets once the next one
        # failed the same way.
        self._start_failure: Optional[Tuple[object, ...]] = None
        self.stuck: Optional[FovealError] = None

    def wait(self) -> float:
        """Seconds to wait before the next start."""
        return max(0.0, self._not_before - time.monotonic())

    def started(self, pid: int) -> None:
        # A new child may have the pid of one that went long ago.
        self._told.discard(pid)
        self._starts += 1
        if self._starts > 1 and self._on_restart is not None:
            _tell(self._on_restart, ChildRestart(pid))

    def start_failed(self, error: FovealStartError) -> None:
        self._count_failure()
        self._failed_at_start(("start", getattr(error.__cause__, "errno", None)), error)

    def answered(self) -> None:
        self._failures = 0
        self._start_failure = None

    def ended(self, pid: int, returncode: Optional[int], error: Optional[FovealError], at_start: bool = False) -> None:
        """A child went: with the error that ended it (a failure), or None
        when the client was closed; at its start when it wrote nothing."""
        if pid in self._told:
            return
        self._told.add(pid)
        if error is not None:
            self._count_failure()
            if at_start and isinstance(error, FovealExitError):
                self._failed_at_start(("exit", returncode, error.stderr), error)
            else:
                self._start_failure = None
        if self._on_exit is not None:
            _tell(self._on_exit, ChildExit(pid, returncode, error))

    def _failed_at_start(self, how: Tuple[object, ...], error: FovealError) -> None:
        """A child that fails at its start the way the one before it did (a
        loader that refuses it, a desktop file foveal-sim cannot read) would
        fail so on every restart: it is not started again, and every call is
        told why."""
        if how != self._start_failure:
            self._start_failure = how
            return
        error.args = (
            f"{error}; it failed so at its start twice in a row and is not started again"
            " (close() this client and make a new one to try again)",
        )
        self.stuck = error

    def _count_failure(self) -> None:
        self._failures += 1
        wait = 0.0 if self._failures <= 1 else min(self._cap, self._delay * 2 ** (self._failures - 2))
        self._not_before = time.monotonic() + wait


def _tell(callback: Callable[..., None], event: object) -> None:
    # A parent's callback that raises must not break the client's state.
    try:
        callback(event)
    except Exception:  # noqa: BLE001 - reported, never raised into the client
        sys.excepthook(*sys.exc_info())


class Client:
    """The options a client is made with, checked at once, and its lifecycle."""

    def __init__(
        self,
        command: str = "foveal",
        args: Sequence[str] = (),
        *,
        own_pid: OwnPid = PARENT,
        timeout: float = 2.0,
        restart_delay: float = 0.1,
        max_restart_delay: float = 5.0,
        max_reply_bytes: int = 8 * 1024 * 1024,
        env: Optional[Mapping[str, str]] = None,
        cwd: Optional[str] = None,
        on_exit: Optional[OnExit] = None,
        on_restart: Optional[OnRestart] = None,
    ) -> None:
        self._options = Options(
            command,
            args,
            own_pid,
            timeout,
            restart_delay,
            max_restart_delay,
            max_reply_bytes,
            env,
            cwd,
            on_exit,
            on_restart,
        )
        self._life = Lifecycle(self._options)
        self._begin()

    def _begin(self) -> None:
        """Sets up the rest of the client once its options are checked."""
        raise NotImplementedError


def decode(data: bytes) -> str:
    # A child may write anything: bytes that are not UTF-8 must not raise.
    return data.decode("utf-8", errors="replace")


def _strings(key: str, values: List[str]) -> List[str]:
    if isinstance(values, str) or not all(isinstance(value, str) for value in values):
        raise TypeError(f"{key} must be a list of strings")
    for index, value in enumerate(values):
        _check_scalars(value, f"{key}[{index}]")
    return list(values)


_SURROGATE = re.compile("[\ud800-\udfff]")


def _check_scalars(text: str, what: str) -> None:
    # A lone surrogate (from a file name read with surrogateescape, say) has
    # no UTF-8 form: the request could not be written.
    found = _SURROGATE.search(text)
    if found is not None:
        raise TypeError(
            f"{what} holds a lone surrogate (U+{ord(found.group()):04X}) at index {found.start()},"
            f" which is no Unicode text: {text!r}"
        )


def _is_pid(value: object) -> bool:
    return isinstance(value, int) and not isinstance(value, bool) and 1 <= value <= MAX_PID


def _is_number(value: object) -> bool:
    return isinstance(value, (int, float)) and not isinstance(value, bool)
