"""Type-checked, never run: the declared types must accept what foveal writes
and refuse what it never writes. Each ``type: ignore`` fails the check (as an
unused ignore) when its line would be accepted."""

from __future__ import annotations

from foveal import (
    AsyncFoveal,
    ChildExit,
    ChildRestart,
    Content,
    Foveal,
    FovealExitError,
    FovealStartError,
    Reply,
    SnapshotRequest,
    identity_of,
    window_of,
)

# One annotated name each: mypy 1.0 cannot join a list of several shapes.
LOCKED: Reply = {"reason": "locked"}
EXCLUDED: Reply = {"reason": "excluded"}
NO_APPLICATION: Reply = {"reason": "no-window"}
UNAVAILABLE: Reply = {"reason": "unavailable"}
BROWSER: Reply = {"appId": "com.apple.Safari", "appName": "Safari", "browser": True, "pid": 620}
NO_WINDOW: Reply = {"appId": "a", "appName": "a", "browser": False, "pid": 1, "reason": "no-window"}
PERMISSION: Reply = {"appId": "a", "appName": "a", "browser": False, "pid": 1, "reason": "permission"}
PERMISSION_CONTENT: Reply = {
    "appId": "a",
    "appName": "a",
    "browser": False,
    "pid": 1,
    "reason": "permission",
    "content": {"body": "", "selection": "", "status": "permission", "truncated": False},
}
WINDOW: Reply = {"appId": "a", "appName": "a", "browser": False, "pid": 1, "windowId": "1"}
CAPTURED: Reply = {
    "appId": "a",
    "appName": "a",
    "browser": False,
    "pid": 1,
    "windowId": "1",
    "title": "",
    "url": "file:///n",
    "content": {"body": "Hello", "selection": "", "status": "captured", "truncated": False},
}
WINDOW_WITH_PERMISSION: Reply = {
    "appId": "a",
    "appName": "a",
    "browser": False,
    "pid": 1,
    "windowId": "1",
    "content": {"body": "", "selection": "", "status": "permission", "truncated": False},  # type: ignore
}

BAD_REASON: Reply = {"reason": "busy"}  # type: ignore
BAD_STATUS: Content = {"body": "", "selection": "", "status": "hidden", "truncated": False}  # type: ignore
NUMERIC_WINDOW_ID: Reply = {"appId": "a", "appName": "a", "browser": False, "pid": 1, "windowId": 1}  # type: ignore
UNKNOWN_KEY: Reply = {"appid": "a"}  # type: ignore
REQUEST: SnapshotRequest = {"excludedApps": ["slack"], "ownPid": 1, "identityOnly": True, "contentApps": []}
BAD_REQUEST: SnapshotRequest = {"identityOnly": "true"}  # type: ignore


def parent() -> str:
    with Foveal("foveal-sim", ["desktop.json"], timeout=0.5) as foveal:
        try:
            reply = foveal.snapshot(content_apps=["com.apple.textedit"])
        except FovealExitError as error:
            return f"{error.exit_status} {error.signal} {error.stderr}"
        except FovealStartError as error:
            return f"{error.__cause__}"
        foveal.snapshot(content_apps="com.apple.textedit")  # type: ignore
        # Only a window reply has a title: narrowed first.
        reply["title"]  # type: ignore
        window = window_of(reply)
        if window is not None:
            title: str = window.get("title", "")
            return f"{window['appName']} {title}"
        identity = identity_of(reply)
        if identity is not None:
            return identity["appName"]
        return str(reply.get("reason"))


def told(event: ChildExit) -> None:
    print(event.pid, event.returncode, event.error)


def restarted(event: ChildRestart) -> None:
    print(event.pid)


Foveal(timeout="2")  # type: ignore
Foveal("foveal", on_exit=told, on_restart=restarted)
Foveal("foveal", on_exit=restarted)  # type: ignore


def watching(foveal: Foveal) -> None:
    for reply in foveal.watch(excluded_apps=["keepassxc"], wait_ms=30000):
        window = window_of(reply)
        if window is not None:
            print(window.get("title"))
            break


async def watching_async(foveal: AsyncFoveal) -> None:
    async for reply in foveal.watch(content_apps=["org.gnome.texteditor"]):
        print(reply.get("reason"))
        break


Foveal().watch(wait_ms="100")  # type: ignore
