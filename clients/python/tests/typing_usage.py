"""Type-checked, never run: the declared types must accept what glance writes
and refuse what it never writes. Each ``type: ignore`` fails the check (as an
unused ignore) when its line would be accepted."""

from __future__ import annotations

from typing import List

from glance_client import Content, Glance, GlanceExitError, Reply, SnapshotRequest

SHAPES: List[Reply] = [
    {"reason": "locked"},
    {"reason": "excluded"},
    {"reason": "no-window"},
    {"reason": "unavailable"},
    {"appId": "com.apple.Safari", "appName": "Safari", "browser": True, "pid": 620},
    {"appId": "a", "appName": "a", "browser": False, "pid": 1, "reason": "no-window"},
    {"appId": "a", "appName": "a", "browser": False, "pid": 1, "reason": "permission"},
    {"appId": "a", "appName": "a", "browser": False, "pid": 1, "reason": "permission",
     "content": {"body": "", "selection": "", "status": "permission", "truncated": False}},
    {"appId": "a", "appName": "a", "browser": False, "pid": 1, "windowId": "1"},
    {"appId": "a", "appName": "a", "browser": False, "pid": 1, "windowId": "1", "title": "", "url": "file:///n",
     "content": {"body": "Hello", "selection": "", "status": "captured", "truncated": False}},
]

BAD_REASON: Reply = {"reason": "busy"}  # type: ignore
BAD_STATUS: Content = {"body": "", "selection": "", "status": "hidden", "truncated": False}  # type: ignore
NUMERIC_WINDOW_ID: Reply = {"appId": "a", "appName": "a", "browser": False, "pid": 1, "windowId": 1}  # type: ignore
UNKNOWN_KEY: Reply = {"appid": "a"}  # type: ignore
REQUEST: SnapshotRequest = {"excludedApps": ["slack"], "ownPid": 1, "identityOnly": True, "contentApps": []}
BAD_REQUEST: SnapshotRequest = {"identityOnly": "true"}  # type: ignore


def parent() -> str:
    with Glance("glance-sim", ["desktop.json"], timeout=0.5) as glance:
        try:
            reply = glance.snapshot(content_apps=["com.apple.textedit"])
        except GlanceExitError as error:
            return f"{error.exit_status} {error.signal} {error.stderr}"
        glance.snapshot(content_apps="com.apple.textedit")  # type: ignore
        title: str = reply.get("title", "")
        return f"{reply['appName']} {title}"


Glance(timeout="2")  # type: ignore
