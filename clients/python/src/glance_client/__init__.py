"""A client for glance: runs it as a child process, writes one request line at
a time and returns the line that answers it.

    from glance_client import Glance

    with Glance("glance-sim", ["desktop.json"]) as glance:
        reply = glance.snapshot(content_apps=["com.apple.textedit"])

``AsyncGlance`` is the same for asyncio.
"""

from ._common import PARENT, ChildExit, ChildRestart, bundled_command
from .aio import AsyncGlance
from .client import Glance
from .errors import (
    GlanceClosedError,
    GlanceError,
    GlanceExitError,
    GlanceProtocolError,
    GlanceStartError,
    GlanceTimeoutError,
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
    "ChildExit",
    "ChildRestart",
    "bundled_command",
    "AsyncGlance",
    "Glance",
    "GlanceClosedError",
    "GlanceError",
    "GlanceExitError",
    "GlanceProtocolError",
    "GlanceStartError",
    "GlanceTimeoutError",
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
