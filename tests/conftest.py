"""Shared by the tests of the module (tests/module) and of the package
(tests/package): where the real election data is, and the outcomes recorded
for the committee rules on constructed cases and on real ranked elections."""

import json
import os
from pathlib import Path

import pytest

# Real data lives beside the checkout, not in it (Pabulib files state no
# licence); TARNWICK_DATA points elsewhere.
CHECKOUT = Path(__file__).resolve().parent.parent
DATA = Path(os.environ.get("TARNWICK_DATA") or CHECKOUT.parent / "shared" / "data")
RANKING_CASES = DATA / "ranking_cases.json"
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


@pytest.fixture
def shared_file():
    """The path of a file under the shared data folder; skips the test when
    the file is not there."""

    def path(relative):
        found = DATA / relative
        if not found.exists():
            pytest.skip(f"{found} is not there (TARNWICK_DATA names the data folder)")
        return found

    return path
