"""Method of Equal Shares and its add-one completion, through the module."""

import math

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st
from tarnwickbindings import equal_shares_add1, equal_shares_utils


def election(costs, approvals, budget, voters=("Ann", "Ben")):
    """The six arguments, with total utilities summed from the approvals."""
    totals = {p: sum(u for _, u in pairs) for p, pairs in approvals.items()}
    return list(voters), list(costs), dict(costs), dict(approvals), totals, budget


AB = {"A": [("Ann", 1), ("Ben", 1)], "B": [("Ann", 1)]}

CASES = [
    # id, arguments, equal_shares_utils, equal_shares_add1
    ("scan-ends-at-best", election({"A": 3, "B": 2}, AB, 4), ["A"], ["A"]),
    (
        "tie-to-lower-cost",
        election(
            {"X": 2, "Y": 1},
            {"X": [("Ann", 1), ("Ben", 1)], "Y": [("Cy", 2)]},
            3,
            voters=("Ann", "Ben", "Cy"),
        ),
        ["Y", "X"],
        ["Y", "X"],
    ),
    ("raise-adds-b", election({"A": 3, "B": 1}, AB, 4), ["A"], ["A", "B"]),
    (
        "raise-overspends",
        election({"A": 2, "B": 3}, {"A": [("Ben", 1)], "B": [("Ann", 1), ("Ben", 1)]}, 2),
        [],
        [],
    ),
    (
        "exact-money-affordable",
        election({"A": 4}, {"A": [("Ann", 1), ("Ben", 1)]}, 4),
        ["A"],
        ["A"],
    ),
    (
        "outsider-pays-nothing",
        election({"A": 1, "B": 1}, {"A": [("Ann", 1), ("Zed", 5)], "B": [("Ann", 1)]}, 2),
        ["A"],
        ["A", "B"],
    ),
    ("empty-projects", election({}, {}, 10), [], []),
]


@pytest.mark.parametrize(
    ("args", "utils", "add1"), [c[1:] for c in CASES], ids=[c[0] for c in CASES]
)
def test_worked_examples(args, utils, add1):
    assert equal_shares_utils(*args) == utils
    assert equal_shares_add1(*args) == add1


def test_never_fundable_projects_need_no_approvals_or_total():
    args = (
        ["Ann"],
        ["free", "debt", "A", "nobody"],
        {"free": 0.0, "debt": -3.0, "A": 1.0, "nobody": 1.0},
        {"A": [("Ann", 1)], "nobody": []},
        {"A": 1},
        5.0,
    )
    assert equal_shares_utils(*args) == ["A"]


@pytest.mark.parametrize("function", [equal_shares_utils, equal_shares_add1])
@pytest.mark.parametrize(
    "missing",
    [
        pytest.param((["A", "B"], {"A": 1.0}, {"A": [("Ann", 1)]}, {"A": 1}), id="cost"),
        pytest.param((["A"], {"A": 1.0}, {}, {"A": 1}), id="approvals"),
        pytest.param((["A"], {"A": 1.0}, {"A": [("Ann", 1)]}, {}), id="total-utility"),
    ],
)
def test_missing_entries_raise_index_error(function, missing):
    projects, cost, approvals, totals = missing
    with pytest.raises(IndexError, match=r"^unordered_map::at$"):
        function(["Ann"], projects, cost, approvals, totals, 1.0)


def test_repeated_project_is_funded_once():
    args = election({"A": 1, "B": 1}, {"A": [("Ann", 1)], "B": [("Ben", 1)]}, 4)
    args = (args[0], ["A", "B", "A"], *args[2:])
    assert equal_shares_utils(*args) == ["A", "B"]
    assert equal_shares_add1(*args) == ["A", "B"]


# Completions whose plain raising loop would never end: a project that always
# fits but can never be funded keeps it going while every outcome fits.
@pytest.mark.parametrize(
    ("args", "expected"),
    [
        pytest.param(
            election({"A": 1, "Z": 1}, {"A": [("Ann", 1)], "Z": [("Ghost", 1)]}, 10),
            ["A"],
            id="cheap-project-nobody-in-voters-approves",
        ),
        pytest.param(election({"A": 1}, {"A": [("Ann", 1)]}, 10, voters=()), [], id="no-voters"),
        pytest.param(
            election({"A": 1, "D": -2}, {"A": [("Ann", 1)], "D": [("Ann", 1)]}, -10),
            [],
            id="negative-budget",
        ),
        pytest.param(
            election({"A": 2, "F": 0}, {"A": [("Ann", 1)], "F": [("Ann", 1)]}, 5),
            ["A"],
            id="free-project",
        ),
        pytest.param(
            election({"A": 3, "B": 1, "F": 0}, {**AB, "F": []}, 4),
            ["A", "B"],
            id="raises-until-all-fundable-are-in",
        ),
    ],
)
def test_completion_ends_where_raising_never_would(args, expected):
    assert equal_shares_add1(*args) == expected


NAMES = st.sampled_from(["a", "b", "c", "d", "e"])
# Magnitudes stay small so that the completion's raises stay few; the special
# values are what the property is about.
NUMBERS = st.one_of(
    st.floats(-5, 60, allow_nan=False),
    st.sampled_from([0.0, -0.0, math.inf, -math.inf, math.nan, 1e-300]),
)
UTILITIES = st.one_of(st.integers(-3, 5), st.sampled_from([2**63 - 1, -(2**63)]))


@settings(max_examples=300, deadline=None)
@given(
    voters=st.lists(NAMES, max_size=6),
    projects=st.lists(NAMES, max_size=6),
    cost=st.dictionaries(NAMES, NUMBERS),
    approvals=st.dictionaries(NAMES, st.lists(st.tuples(NAMES, UTILITIES), max_size=5)),
    totals=st.dictionaries(NAMES, UTILITIES),
    budget=NUMBERS,
)
def test_any_input_gives_distinct_listed_projects_or_index_error(
    voters, projects, cost, approvals, totals, budget
):
    for function in (equal_shares_utils, equal_shares_add1):
        try:
            funded = function(voters, projects, cost, approvals, totals, budget)
        except IndexError as error:
            assert str(error) == "unordered_map::at"
            continue
        assert len(set(funded)) == len(funded)
        assert set(funded) <= set(projects)
