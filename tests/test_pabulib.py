"""Equal shares on real Pabulib elections, and the reader of the examples."""

import os
import sys
from pathlib import Path

import pytest
import tarnwickbindings

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "examples"))
import pabulib  # noqa: E402

DATA = Path(os.environ.get("TARNWICK_DATA") or ROOT.parent / "shared" / "data")
PABULIB = DATA / "pabulib"


def pabulib_file(name: str) -> Path:
    path = PABULIB / name
    if not path.is_file():
        pytest.skip(f"{path} is not available")
    return path


def test_add1_reproduces_swiecie_2023_official_winners():
    # Świecie 2023 was decided by equal shares with add-one completion and
    # one unit of utility per approval.
    election = pabulib.load(pabulib_file("Poland_Swiecie_2023.pb"))
    assert election.meta["rule"] == "equalshares/add1"
    assert election.selected

    winners = tarnwickbindings.equal_shares_add1(*election.arguments())

    assert len(winners) == len(set(winners))
    assert set(winners) == election.selected
    assert sum(election.cost[w] for w in winners) <= election.budget


def tiny_pb(vote_type: str, points: tuple[str, str, str, str]) -> str:
    header, p1, p2, p3 = points
    return "\r\n".join(
        [  # CRLF line ends, as in many real files
            "META",
            "key;value",
            'description;"tiny; with a quoted ""field"""',
            "budget;230.5",
            f"vote_type;{vote_type}",
            "PROJECTS",
            "project_id;cost;name;selected",
            'p1;100;"Park; north";1',
            "p2;50.5;Bench;0",
            "p3;80;Unloved;0",
            "VOTES",
            f"voter_id;vote{header}",
            f"v1;p1,p2{p1}",
            f"v2;p2{p2}",
            f"v3;{p3}",
            "",
        ]
    )


@pytest.mark.parametrize(
    "vote_type, points, approvals",
    [
        ("approval", ("", "", "", ""), {"p1": [("v1", 1)], "p2": [("v1", 1), ("v2", 1)], "p3": []}),
        (
            "cumulative",
            (";points", ";3,7", ";10", ";"),
            {"p1": [("v1", 3)], "p2": [("v1", 7), ("v2", 10)], "p3": []},
        ),
    ],
)
def test_reader_builds_the_equal_shares_arguments(tmp_path, vote_type, points, approvals):
    path = tmp_path / "tiny.pb"
    path.write_bytes(tiny_pb(vote_type, points).encode())

    e = pabulib.load(path)

    assert e.meta["description"] == 'tiny; with a quoted "field"'
    assert e.voters == ["v1", "v2", "v3"]  # the empty ballot counts as a voter
    assert e.projects == ["p1", "p2", "p3"]
    assert e.cost == {"p1": 100.0, "p2": 50.5, "p3": 80.0}
    assert e.approvals == approvals
    assert e.total_utility == {p: sum(u for _, u in a) for p, a in approvals.items()}
    assert e.budget == 230.5
    assert e.selected == {"p1"}
    assert e.arguments() == (e.voters, e.projects, e.cost, e.approvals, e.total_utility, e.budget)
    # The arguments are accepted as they are.
    assert set(tarnwickbindings.equal_shares_utils(*e.arguments())) <= {"p1", "p2"}
