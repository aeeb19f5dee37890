"""Shared by the tests of the module (tests/module) and of the package
(tests/package): where their files are (tests/data, bundled; the shared real
data, ../shared/data beside the checkout or $TARNWICK_DATA), and the outcomes
recorded for the committee rules on constructed cases and real elections."""

import json
import os
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[1]
BUNDLED = ROOT / "tests" / "data"
# Real data lives beside the checkout, not in it (Pabulib files state no
# licence); TARNWICK_DATA points elsewhere.
SHARED = Path(os.environ.get("TARNWICK_DATA") or ROOT.parent / "shared" / "data")
RANKING_CASES = SHARED / "ranking_cases.json"
# Short names of the committee rules in ranking_cases.json.
RECORDED_RULES = {
    "ear": "expanding_approvals",
    "stv": "single_transferable_vote",
    "scr": "solid_coalition_refinement",
}


def _recorded(section, entry_id):
    """(entry, function name, expected names) for every rule outcome recorded
    in one section of the file."""
    if not RANKING_CASES.exists():
        skip = pytest.mark.skip(reason=f"{RANKING_CASES} is not there")
        return [pytest.param(None, None, None, marks=skip)]
    entries = json.loads(RANKING_CASES.read_text(encoding="utf-8"))[section]
    return [
        pytest.param(entry, RECORDED_RULES[rule], names, id=f"{entry_id(entry)}-{rule}")
        for entry in entries
        for rule, names in entry["our_variant_result"].items()
        if rule in RECORDED_RULES
    ]


def pytest_generate_tests(metafunc):
    """A test that takes `recorded_case` (or `recorded_election`), `rule` and
    `expected` runs once per outcome recorded for a constructed case (or a
    real ranked election file); `rule` is the function's name."""
    if "recorded_case" in metafunc.fixturenames:
        cases = _recorded("cases", lambda case: case["id"])
        metafunc.parametrize(("recorded_case", "rule", "expected"), cases)
    if "recorded_election" in metafunc.fixturenames:
        files = _recorded("real_data_files", lambda entry: Path(entry["file"]).stem)
        metafunc.parametrize(("recorded_election", "rule", "expected"), files)


def shared_file(relative: str) -> Path:
    """A file of the shared data; skips the test when it is absent."""
    path = SHARED / relative
    if not path.is_file():
        pytest.skip(f"{path} is absent (TARNWICK_DATA names the shared data folder)")
    return path


def shared_files(pattern: str) -> list[Path]:
    """Real files for parametrised tests; empty (the tests are skipped) when absent."""
    return sorted(SHARED.glob(pattern))
