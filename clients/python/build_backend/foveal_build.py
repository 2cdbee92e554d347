"""The package's own build backend (PEP 517 and PEP 660), standard library
only, so that ``pip install ./clients/python`` works where no package index
can be reached: pip needs nothing it would have to download first.

A wheel with foveal inside (scripts/release makes it) is built with the
config settings ``binaries`` (a folder holding ``foveal`` and ``foveal-sim``,
and ``third-party-notices``, the notices of the works they hold)
and ``platform`` (the wheel's platform tag, ``manylinux_2_31_x86_64`` say):
the binaries go to ``foveal/bin/``, where the client looks first, the Linux
example desktops to ``foveal/examples/linux/``, and foveal-watch among the
environment's scripts."""

from __future__ import annotations

import base64
import hashlib
import io
import os
import re
import stat
import tarfile
import zipfile
from pathlib import Path
from typing import Dict, List, Optional, Tuple

ROOT = Path(__file__).resolve().parent.parent
# The repository this folder sits in, when it is built from a checkout (not
# from an unpacked source distribution).
REPOSITORY = ROOT.parent.parent
PACKAGE = "foveal"


def _project() -> Dict[str, str]:
    """The plain string keys of pyproject.toml's [project] table."""
    text = (ROOT / "pyproject.toml").read_text(encoding="utf-8")
    table = re.search(r"^\[project\]\s*$(.*?)(?=^\[|\Z)", text, re.M | re.S)
    if table is None:
        raise RuntimeError("pyproject.toml has no [project] table")
    return dict(re.findall(r'^([A-Za-z-]+)\s*=\s*"([^"]*)"\s*$', table.group(1), re.M))


def _names() -> Tuple[str, str, str]:
    project = _project()
    distribution = re.sub(r"[-_.]+", "_", project["name"])
    return project["name"], project["version"], distribution


def _license_file() -> Path:
    """The licence's text: the repository's LICENSE, or the copy a source
    distribution holds."""
    for folder in (ROOT, REPOSITORY):
        if (folder / "LICENSE").is_file():
            return folder / "LICENSE"
    raise RuntimeError("no LICENSE beside the package or at the repository's root")


def _project_url() -> Optional[str]:
    """The project's address: from the repository's CMakeLists.txt, where it is
    stated once, or from the metadata of the source distribution built from
    it; None when neither is there."""
    cmake = REPOSITORY / "CMakeLists.txt"
    if cmake.is_file():
        found = re.search(r'^project\(foveal .*HOMEPAGE_URL "([^"]+)"', cmake.read_text(encoding="utf-8"), re.M)
        if found:
            return found.group(1)
    info = ROOT / "PKG-INFO"
    if info.is_file():
        found = re.search(r"^Project-URL: Homepage, (\S+)$", info.read_text(encoding="utf-8"), re.M)
        if found:
            return found.group(1)
    return None


def _metadata(notices: bool = False) -> str:
    project = _project()
    # 2.4: the first version with License-Expression and License-File.
    lines = [
        "Metadata-Version: 2.4",
        f"Name: {project['name']}",
        f"Version: {project['version']}",
        f"Summary: {project.get('description', '')}",
        f"License-Expression: {project['license']}",
        "License-File: LICENSE",
        *(["License-File: THIRD-PARTY-NOTICES"] if notices else []),
        f"Requires-Python: {project.get('requires-python', '>=3.9')}",
        "Classifier: Programming Language :: Python :: 3",
        "Classifier: Typing :: Typed",
        "Description-Content-Type: text/markdown",
    ]
    url = _project_url()
    if url is not None:
        lines += [f"Project-URL: Homepage, {url}", f"Project-URL: Source, {url}", f"Project-URL: Issues, {url}/issues"]
    readme = ROOT / "README.md"
    body = readme.read_text(encoding="utf-8") if readme.exists() else ""
    return "\n".join(lines) + "\n\n" + body


def _package_files() -> List[Path]:
    folder = ROOT / "src" / PACKAGE
    return sorted(p for p in folder.rglob("*") if p.is_file() and "__pycache__" not in p.parts and p.suffix != ".pyc")


def _record_line(name: str, data: bytes) -> str:
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
    return f"{name},sha256={digest},{len(data)}"


def _write_wheel(folder: str, files: List[Tuple[str, bytes]], executables: Tuple[str, ...] = (),
                 platform: str = "any", notices: Optional[bytes] = None) -> str:
    _, version, distribution = _names()
    info = f"{distribution}-{version}.dist-info"
    purelib = "true" if platform == "any" else "false"
    wheel_file = f"Wheel-Version: 1.0\nGenerator: foveal_build\nRoot-Is-Purelib: {purelib}\nTag: py3-none-{platform}\n"
    files = files + [
        (f"{info}/METADATA", _metadata(notices is not None).encode()),
        (f"{info}/WHEEL", wheel_file.encode()),
        (f"{info}/top_level.txt", f"{PACKAGE}\n".encode()),
        (f"{info}/licenses/LICENSE", _license_file().read_bytes()),
    ]
    if notices is not None:
        # The notices of the works the bundled binaries hold (ICU, nlohmann/json).
        files.append((f"{info}/licenses/THIRD-PARTY-NOTICES", notices))
    record = "\n".join(_record_line(name, data) for name, data in files) + f"\n{info}/RECORD,,\n"
    wheel = f"{distribution}-{version}-py3-none-{platform}.whl"
    with zipfile.ZipFile(os.path.join(folder, wheel), "w", zipfile.ZIP_DEFLATED) as archive:
        for name, data in files + [(f"{info}/RECORD", record.encode())]:
            member = zipfile.ZipInfo(name, date_time=(1980, 1, 1, 0, 0, 0))
            # pip keeps the executable bit of a regular file that has it.
            member.external_attr = (stat.S_IFREG | (0o755 if name in executables else 0o644)) << 16
            member.compress_type = zipfile.ZIP_DEFLATED
            archive.writestr(member, data)
    return wheel


def build_wheel(wheel_directory: str, config_settings: Optional[dict] = None,
                metadata_directory: Optional[str] = None) -> str:
    src = ROOT / "src"
    files = [(p.relative_to(src).as_posix(), p.read_bytes()) for p in _package_files()]
    settings = config_settings or {}
    binaries = settings.get("binaries")
    if binaries is None:
        return _write_wheel(wheel_directory, files)
    platform = settings.get("platform")
    if not platform or not re.fullmatch(r"[a-z0-9_]+", platform):
        raise ValueError("a wheel with binaries needs its platform tag (config setting 'platform')")
    # Windows programs end in .exe, as the client looks for them there.
    suffix = ".exe" if platform.startswith("win") else ""
    executables = tuple(f"{PACKAGE}/bin/{name}{suffix}" for name in ("foveal", "foveal-sim"))
    files = [entry for entry in files if not entry[0].startswith(f"{PACKAGE}/bin/")]
    files += [(name, (Path(binaries) / Path(name).name).read_bytes()) for name in executables]
    # The Linux example desktops, for a first run of the bundled foveal-sim.
    examples = REPOSITORY / "examples" / "linux"
    files += [(f"{PACKAGE}/examples/linux/{p.name}", p.read_bytes()) for p in sorted(examples.glob("*")) if p.is_file()]
    # foveal-watch, which runs the bundled foveal: pip installs it beside the
    # environment's python, whose path it writes for "#!python".
    _, version, distribution = _names()
    watch = f"{distribution}-{version}.data/scripts/foveal-watch"
    source = (REPOSITORY / "src" / "watch" / "foveal-watch").read_bytes()
    files.append((watch, b"#!python" + source[source.index(b"\n"):]))
    executables += (watch,)
    notices = Path(binaries) / "third-party-notices"
    return _write_wheel(wheel_directory, files, executables, platform,
                        notices.read_bytes() if notices.is_file() else None)


def build_editable(wheel_directory: str, config_settings: Optional[dict] = None,
                   metadata_directory: Optional[str] = None) -> str:
    # A path file that puts the source folder itself on sys.path.
    return _write_wheel(wheel_directory, [(f"{PACKAGE}.pth", f"{ROOT / 'src'}\n".encode())])


def build_sdist(sdist_directory: str, config_settings: Optional[dict] = None) -> str:
    _, version, distribution = _names()
    base = f"{distribution}-{version}"
    members = [ROOT / "pyproject.toml", ROOT / "README.md", Path(__file__).resolve(), *_package_files()]
    sdist = f"{base}.tar.gz"
    with tarfile.open(os.path.join(sdist_directory, sdist), "w:gz", format=tarfile.PAX_FORMAT) as archive:
        for path in members:
            archive.add(path, arcname=f"{base}/{path.relative_to(ROOT).as_posix()}", recursive=False)
        archive.add(_license_file(), arcname=f"{base}/LICENSE", recursive=False)
        info = tarfile.TarInfo(f"{base}/PKG-INFO")
        data = _metadata().encode()
        info.size = len(data)
        archive.addfile(info, io.BytesIO(data))
    return sdist


def get_requires_for_build_wheel(config_settings: Optional[dict] = None) -> List[str]:
    return []


def get_requires_for_build_editable(config_settings: Optional[dict] = None) -> List[str]:
    return []


def get_requires_for_build_sdist(config_settings: Optional[dict] = None) -> List[str]:
    return []
