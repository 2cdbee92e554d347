"""What the client tests share: the built foveal-sim, the stand-in child,
small desktop files, and one way to drive both the synchronous and the
asyncio client."""

from __future__ import annotations

import asyncio
import json
import os
import shutil
import tempfile
import time
import unittest
from pathlib import Path
from typing import Any, Callable, Dict, List, Optional

from foveal import AsyncFoveal, Foveal

REPO = Path(__file__).resolve().parents[3]
EXAMPLES = REPO / "examples"
STAND_IN = str(REPO / "clients" / "testing" / "stand-in-child")
FOVEAL_SIM = os.environ.get("FOVEAL_SIM", str(REPO / "build" / "foveal-sim"))

if not os.access(FOVEAL_SIM, os.X_OK):
    raise RuntimeError(f"{FOVEAL_SIM} is not built: run scripts/build first, or set FOVEAL_SIM")


def text_edit_desktop(
    title: str = "Notes.txt", text: str = "Hello, world", selection: Optional[List[int]] = None, pid: int = 412
) -> Dict[str, Any]:
    """A TextEdit desktop with one window and its focused text, like examples/textedit.json."""
    return {
        "frontmost": {
            "bundleIdentifier": "com.apple.TextEdit",
            "localizedName": "TextEdit",
            "processIdentifier": pid,
            "bundleURL": "file:///System/Applications/TextEdit.app/",
            "bundle": {"CFBundleURLTypes": []},
        },
        "trusted": True,
        "elements": {
            "app": {"attributes": {"AXFocusedWindow": {"element": "win"}, "AXFocusedUIElement": {"element": "body"}}},
            "win": {"hash": 7, "attributes": {"AXTitle": {"string": title}, "AXDocument": {"string": "file:///n"}}},
            "body": {
                "text": text,
                "attributes": {
                    "AXRole": {"string": "AXTextArea"},
                    "AXWindow": {"element": "win"},
                    "AXNumberOfCharacters": {"number": len(text.encode("utf-16-le")) // 2},
                    "AXSelectedTextRange": {"range": selection or [7, 5]},
                },
            },
        },
    }


class TempFolder:
    def __init__(self, case: unittest.TestCase) -> None:
        self.path = Path(tempfile.mkdtemp(prefix="foveal-"))
        case.addCleanup(shutil.rmtree, self.path, True)

    def desktop(self, desktop: Any, name: str = "desktop.json") -> str:
        file = self.path / name
        file.write_text(json.dumps(desktop), encoding="utf-8")
        return str(file)


def alive(pid: int) -> bool:
    """Whether the process still runs (a zombie waiting to be reaped does not)."""
    try:
        os.kill(pid, 0)
        stat = Path(f"/proc/{pid}/stat").read_text()
    except OSError:
        return False
    return stat[stat.rindex(")") + 2] != "Z"


def ends_soon(pid: int) -> bool:
    """Whether the process stops running within a few seconds: a signal takes
    effect at the kernel's pace, not at once."""
    deadline = time.monotonic() + 5
    while time.monotonic() < deadline:
        if not alive(pid):
            return True
        time.sleep(0.01)
    return False


class Driver:
    """Makes a client and calls it the same way for either API."""

    name = ""

    def make(self, command: str, args: List[str], **options: Any) -> Any:
        raise NotImplementedError

    def call(self, client: Any, **request: Any) -> Any:
        raise NotImplementedError

    def close(self, client: Any) -> None:
        raise NotImplementedError

    def many(self, client: Any, count: int) -> List[Any]:
        """``count`` calls made at once; their replies in the order made."""
        raise NotImplementedError

    def pause(self, seconds: float) -> None:
        """Lets time pass (and, for asyncio, the client's own tasks run)."""
        time.sleep(seconds)

    def until(self, condition: Callable[[], bool]) -> bool:
        """Whether the condition comes true within a few seconds."""
        deadline = time.monotonic() + 5
        while not condition():
            if time.monotonic() > deadline:
                return False
            self.pause(0.01)
        return True


class SyncDriver(Driver):
    name = "sync"

    def make(self, command: str, args: List[str], **options: Any) -> Foveal:
        return Foveal(command, args, **options)

    def call(self, client: Foveal, **request: Any) -> Any:
        return client.snapshot(**request)

    def close(self, client: Foveal) -> None:
        client.close()

    def many(self, client: Foveal, count: int) -> List[Any]:
        return [client.snapshot() for _ in range(count)]


class AsyncDriver(Driver):
    name = "asyncio"

    def __init__(self) -> None:
        self.loop = asyncio.new_event_loop()

    def make(self, command: str, args: List[str], **options: Any) -> AsyncFoveal:
        client = AsyncFoveal(command, args, **options)
        return self.loop.run_until_complete(client.start())

    def call(self, client: AsyncFoveal, **request: Any) -> Any:
        return self.loop.run_until_complete(client.snapshot(**request))

    def close(self, client: AsyncFoveal) -> None:
        self.loop.run_until_complete(client.close())

    def many(self, client: AsyncFoveal, count: int) -> List[Any]:
        async def all_at_once() -> List[Any]:
            return list(await asyncio.gather(*(client.snapshot() for _ in range(count))))

        return self.loop.run_until_complete(all_at_once())

    def run(self, coroutine: Any) -> Any:
        return self.loop.run_until_complete(coroutine)

    def pause(self, seconds: float) -> None:
        self.loop.run_until_complete(asyncio.sleep(seconds))


class BothApis(unittest.TestCase):
    """Runs each test method once with each API, as subtests."""

    drivers: List[Callable[[], Driver]] = [SyncDriver, AsyncDriver]

    def each_api(self) -> List[Driver]:
        made = [make() for make in self.drivers]
        for driver in made:
            if isinstance(driver, AsyncDriver):
                self.addCleanup(driver.loop.close)
        return made

    def client(self, driver: Driver, command: str, args: List[str], **options: Any) -> Any:
        # Far above foveal-sim's answers, so that a busy machine cannot make
        # one look hung; the tests of timeouts set their own.
        options.setdefault("timeout", 20.0)
        client = driver.make(command, args, **options)
        self.addCleanup(driver.close, client)
        return client
