"""Types of foveal's requests and replies, key for key as the protocol names them."""

from __future__ import annotations

from typing import List, Literal, Optional, TypedDict, Union, cast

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


class CapturedContent(TypedDict):
    """The focused text was read."""

    status: Literal["captured"]
    body: str
    """At most 12288 UTF-8 bytes."""
    selection: str
    """At most 4096 UTF-8 bytes."""
    truncated: bool


class UnsupportedContent(TypedDict):
    """The focus is not a readable, non-secure text area of the focused
    window, or a read failed: ``body`` and ``selection`` are ``""``,
    ``truncated`` false."""

    status: Literal["unsupported"]
    body: str
    selection: str
    truncated: bool


class PermissionContent(TypedDict):
    """The accessibility permission is missing: ``body`` and ``selection``
    are ``""``, ``truncated`` false."""

    status: Literal["permission"]
    body: str
    selection: str
    truncated: bool


Content = Union[CapturedContent, UnsupportedContent, PermissionContent]
"""The focused text; ``status`` tells which."""


class BareReply(TypedDict):
    """Nothing about the desktop: a locked screen, no frontmost application,
    an excluded one, or a refused line."""

    reason: Literal["locked", "no-window", "excluded", "unavailable"]


class Identity(TypedDict):
    """The frontmost application, as every reply that names it starts."""

    appId: str
    """Bundle identifier or desktop-file id; else the executable's file name; else ``"unknown"``."""
    appName: str
    """Localized name; else the ``appId``."""
    pid: int
    browser: bool
    """The application is classified as a web browser."""


class IdentityReply(Identity):
    """The identity alone: a web browser, or a request with ``identityOnly``."""


class NoWindowReply(Identity):
    """The application has no focused window that can be read."""

    reason: Literal["no-window"]


class _PermissionKeys(Identity):
    reason: Literal["permission"]


class PermissionReply(_PermissionKeys, total=False):
    """foveal lacks the accessibility permission; ``content`` only for the allowed editor."""

    content: PermissionContent


class _WindowKeys(Identity):
    windowId: str
    """The platform's hash of the focused window, unsigned decimal."""


class WindowReply(_WindowKeys, total=False):
    """The focused window, and for the allowed editor its focused text."""

    title: str
    """At most 4096 characters; absent when unreadable, ``""`` when empty."""
    url: str
    """The document's location as the platform reports it, same cap."""
    content: Union[CapturedContent, UnsupportedContent]


Reply = Union[BareReply, IdentityReply, NoWindowReply, PermissionReply, WindowReply]
"""Every reply has one of these shapes: narrow it by its keys
(``"windowId" in reply``, ``"appId" in reply``) before reading the others."""


def identity_of(reply: Reply) -> Optional[Identity]:
    """The reply's identity keys, typed, or None for a reply that names no
    application. (Type checkers that narrow a union by ``"appId" in reply``
    need no helper; this one serves those that do not.)"""
    return cast(Identity, reply) if "appId" in reply else None


def window_of(reply: Reply) -> Optional[WindowReply]:
    """The reply as a window reply, or None when it carries no window."""
    return cast(WindowReply, reply) if "windowId" in reply else None
