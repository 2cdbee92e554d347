"""Types of glance's requests and replies, key for key as the protocol names them."""

from __future__ import annotations

from typing import List, Literal, TypedDict, Union

Reason = Literal["locked", "no-window", "excluded", "permission", "unavailable"]
"""Why a reply carries less."""

ContentStatus = Literal["captured", "unsupported", "permission"]
"""``content.status``."""


class SnapshotRequest(TypedDict, total=False):
    """One request line. Only these keys are read; all are optional."""

    excludedApps: List[str]
    ownPid: int
    identityOnly: bool
    contentApps: List[str]


class Content(TypedDict):
    """The focused text. Unless ``status`` is ``"captured"``, ``body`` and
    ``selection`` are ``""`` and ``truncated`` is false."""

    status: ContentStatus
    body: str
    """At most 12288 UTF-8 bytes."""
    selection: str
    """At most 4096 UTF-8 bytes."""
    truncated: bool


class BareReply(TypedDict):
    """Nothing about the desktop: a locked screen, no frontmost application,
    an excluded one, or a refused request line."""

    reason: Literal["locked", "no-window", "excluded", "unavailable"]


class Identity(TypedDict):
    """The frontmost application: a web browser, or a request with ``identityOnly``."""

    appId: str
    appName: str
    pid: int
    browser: bool


IdentityReply = Identity
"""The identity alone."""


class NoWindowReply(Identity):
    """The application has no focused window that can be read."""

    reason: Literal["no-window"]


class _PermissionReply(Identity):
    reason: Literal["permission"]


class PermissionReply(_PermissionReply, total=False):
    """glance lacks the accessibility permission; ``content`` (of status
    ``"permission"``) only for the allowed editor."""

    content: Content


class _WindowReply(Identity):
    windowId: str
    """The platform's hash of the window, unsigned decimal."""


class WindowReply(_WindowReply, total=False):
    """The focused window, and for the allowed editor its focused text
    (status ``"captured"`` or ``"unsupported"``)."""

    title: str
    """At most 4096 characters; absent when unreadable, ``""`` when empty."""
    url: str
    content: Content


Reply = Union[BareReply, IdentityReply, NoWindowReply, PermissionReply, WindowReply]
"""Every reply has one of these shapes."""
