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


class Reply(TypedDict, total=False):
    """One reply. Which keys it has is one of the protocol's shapes:

    - ``reason`` alone (``locked``, ``no-window``, ``excluded``, ``unavailable``):
      nothing about the desktop;
    - the identity (``appId``, ``appName``, ``pid``, ``browser``) alone: a web
      browser, or a request with ``identityOnly``;
    - the identity with ``reason`` ``no-window``: no focused window can be read;
    - the identity with ``reason`` ``permission``, and ``content`` of status
      ``permission`` for the allowed editor;
    - the identity with ``windowId``, ``title`` and ``url`` where readable, and
      ``content`` (``captured`` or ``unsupported``) for the allowed editor.
    """

    reason: Reason
    appId: str
    """Bundle identifier or desktop-file id; else the executable's file name; else ``"unknown"``."""
    appName: str
    """Localized name; else the ``appId``."""
    pid: int
    browser: bool
    """The application is classified as a web browser."""
    windowId: str
    """The platform's hash of the focused window, unsigned decimal."""
    title: str
    """At most 4096 characters; absent when unreadable, ``""`` when empty."""
    url: str
    """The document's location as the platform reports it, same cap."""
    content: Content
