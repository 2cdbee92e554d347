"""A client for foveal: runs it as a child process, writes one request line at
a time and returns the line that answers it.

    from foveal import Foveal

    with Foveal("foveal-sim", ["desktop.json"]) as foveal:
        reply = foveal.snapshot(content_apps=["com.apple.textedit"])

``AsyncFoveal`` is the same for asyncio.
"""

from ._common import PARENT, ChildExit, ChildRestart, bundled_command
from ._floor import GLIBC_FLOOR
from .aio import AsyncFoveal
from .client import Foveal
from .errors import (
    FovealClosedError,
    FovealError,
    FovealExitError,
    FovealProtocolError,
    FovealStartError,
    FovealTimeoutError,
)
from .types import (
    BareReply,
    CapturedContent,
    Content,
    ContentStatus,
    Identity,
    IdentityReply,
    NoWindowReply,
    PermissionContent,
    PermissionReply,
    Reason,
    Reply,
    SnapshotRequest,
    UnsupportedContent,
    WindowReply,
    identity_of,
    window_of,
)

__all__ = [
    "PARENT",
    "GLIBC_FLOOR",
    "ChildExit",
    "ChildRestart",
    "bundled_command",
    "AsyncFoveal",
    "Foveal",
    "FovealClosedError",
    "FovealError",
    "FovealExitError",
    "FovealProtocolError",
    "FovealStartError",
    "FovealTimeoutError",
    "BareReply",
    "CapturedContent",
    "Content",
    "ContentStatus",
    "Identity",
    "IdentityReply",
    "NoWindowReply",
    "PermissionContent",
    "PermissionReply",
    "Reason",
    "Reply",
    "SnapshotRequest",
    "UnsupportedContent",
    "WindowReply",
    "identity_of",
    "window_of",
]
