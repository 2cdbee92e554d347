"""Writes the package README's ten-line parent into a file, so that
scripts/test-clients can type-check and run what a reader would copy.

    python3 readme_parent.py FILE
"""

from __future__ import annotations

import re
import sys
from pathlib import Path

README = Path(__file__).resolve().parents[1] / "README.md"


def main(target: str) -> None:
    text = README.read_text(encoding="utf-8")
    heading = text.find("## A parent in ten lines")
    found = re.search(r"^```python\n(.*?)^```$", text[heading:], re.M | re.S) if heading >= 0 else None
    if found is None:
        raise SystemExit(f"{README} has no parent in ten lines")
    Path(target).write_text(found.group(1), encoding="utf-8")


if __name__ == "__main__":
    main(sys.argv[1])
