"""The oldest C library the bundled binaries run on. Below it the system's
loader refuses them with lines of its own on every start; the client says so
once, in words, before it starts anything."""

from __future__ import annotations

import os
from typing import Optional, Tuple

GLIBC_FLOOR = "2.31"
"""The glibc the bundled foveal and foveal-sim are built against."""


def glibc_version() -> Optional[str]:
    """The running C library's glibc version ("2.36"), or None when it is not
    glibc (musl, say)."""
    try:
        found = os.confstr("CS_GNU_LIBC_VERSION")
    except (ValueError, OSError):
        return None
    if not found or not found.startswith("glibc "):
        return None
    return found.split()[1]


def below_floor(found: Optional[str]) -> Optional[str]:
    """Why the bundled binaries cannot run with this C library, or None when
    they can: the version found, the one needed, and what to do."""
    if found is not None and not _older_than(found, GLIBC_FLOOR):
        return None
    system = "this system's C library is not glibc" if found is None else f"this system has glibc {found}"
    return (
        f"{system}, and the bundled foveal needs glibc {GLIBC_FLOOR} or later:"
        " upgrade the system (Debian 11, Ubuntu 20.04, RHEL 9 or later), or build foveal on it"
        ' (see its README, "Installing foveal") and give its path as the command'
    )


def _older_than(version: str, floor: str) -> bool:
    def parts(text: str) -> Tuple[int, ...]:
        return tuple(int(part) for part in text.split(".")[:2] if part.isdigit())

    return parts(version) < parts(floor)
