"""Where the package tests find their files: tests/data (bundled), and the
shared real data (../shared/data beside the checkout, or $TARNWICK_DATA)."""

import os
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
BUNDLED = ROOT / "tests" / "data"
SHARED = Path(os.environ.get("TARNWICK_DATA") or ROOT.parent / "shared" / "data")


def shared_file(relative: str) -> Path:
    path = SHARED / relative
    if not path.is_file():
        pytest.skip(f"{path} is absent (TARNWICK_DATA names the shared data folder)")
    return path


def shared_files(pattern: str) -> list[Path]:
    """Real files for parametrised tests; empty (the tests are skipped) when absent."""
    return sorted(SHARED.glob(pattern))
