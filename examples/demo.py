"""Demonstration of tarnwickbindings.

    python demo.py [PABULIB_FILE]

Runs equal shares, plain and with add-one completion, on the Pabulib file given
(or on a small built-in election), then the three committee rules on a small
built-in model object.
"""

from __future__ import annotations

import sys
import time
from pathlib import Path

import tarnwickbindings

sys.path.insert(0, str(Path(__file__).resolve().parent))
import pabulib  # noqa: E402

# --- Participatory budgeting ------------------------------------------------


def built_in_election() -> pabulib.Election:
    """Eight voters, five projects, a budget of 800 (100 per voter)."""
    ballots = {
        "ann": ["park", "library"],
        "ben": ["park", "library"],
        "cy": ["park"],
        "dee": ["park", "bike lanes"],
        "eve": ["bike lanes", "bench"],
        "fay": ["bike lanes", "bench"],
        "gus": ["fountain"],
        "hal": ["bench", "fountain"],
    }
    cost = {"park": 400.0, "library": 250.0, "bike lanes": 300.0, "bench": 50.0, "fountain": 200.0}
    approvals: dict[str, list[tuple[str, int]]] = {p: [] for p in cost}
    for voter, chosen in ballots.items():
        for p in chosen:
            approvals[p].append((voter, 1))
    total = {p: len(a) for p, a in approvals.items()}
    return pabulib.Election(
        list(ballots),
        list(cost),
        cost,
        approvals,
        total,
        800.0,
        meta={"description": "built-in example"},
    )


def show_budgeting(election: pabulib.Election, label: str) -> None:
    print(
        f"{label}: {len(election.voters)} voters, {len(election.projects)} projects, "
        f"{election.pairs} approvals ({election.vote_type}), budget {election.budget:,.0f}"
    )
    winners: list[str] = []
    for name in ("equal_shares_utils", "equal_shares_add1"):
        start = time.perf_counter()
        winners = getattr(tarnwickbindings, name)(*election.arguments())
        seconds = time.perf_counter() - start
        spent = sum(election.cost[w] for w in winners)
        print(
            f"\n  {name}: {len(winners)} funded, spent {spent:,.0f} of "
            f"{election.budget:,.0f} ({spent / election.budget:.1%}) in {seconds * 1000:.1f} ms"
        )
        listed = winners if len(winners) <= 25 else winners[:25]
        for w in listed:
            print(f"    {w:<12} {election.cost[w]:>14,.0f}")
        if len(winners) > len(listed):
            print(f"    ... and {len(winners) - len(listed)} more")
    if election.selected is not None:
        add1 = set(winners)  # the add-one outcome, computed last
        verdict = "matches" if add1 == election.selected else "differs from"
        print(
            f"\n  add-one outcome {verdict} the {len(election.selected)} projects "
            f"the file marks as selected (rule used: {election.meta.get('rule', '?')})"
        )


# --- Committee selection ----------------------------------------------------


class Variable:
    def __init__(self, name: str):
        self.name = name
        self.cat = "Integer"

    def __repr__(self) -> str:
        return self.name


class Constraint(dict):
    """Coefficients by variable; `constant` is minus the committee size."""

    def __init__(self, coefficients, constant: float):
        super().__init__(coefficients)
        self.constant = constant


class Objective(dict):
    """One voter: utilities by variable."""

    def __init__(self, name: str, utilities):
        super().__init__(utilities)
        self.name = name


class Model:
    """The duck-typed model object the committee rules read."""

    def __init__(self, candidates, committee_size, voters):
        self._variables = [Variable(c) for c in candidates]
        by_name = {v.name: v for v in self._variables}
        self.constraints = {"size": Constraint({v: 1 for v in self._variables}, -committee_size)}
        self.objectives = [
            Objective(name, {by_name[c]: u for c, u in utilities.items()})
            for name, _, utilities in voters
        ]
        self.objectives_weights = {name: weight for name, weight, _ in voters}

    def variables(self):
        return self._variables


def built_in_model() -> Model:
    # Two camps: 60% prefer the a-candidates, 40% the b-candidates.
    voters = [
        ("v1", 3.0, {"a1": 5, "a2": 4, "a3": 3, "b1": 1}),
        ("v2", 2.0, {"a2": 5, "a1": 4, "a3": 2}),
        ("v3", 1.0, {"a3": 5, "a1": 3, "c": 2}),
        ("v4", 2.5, {"b1": 5, "b2": 4, "c": 1}),
        ("v5", 1.5, {"b2": 5, "b1": 3, "a1": 1}),
    ]
    return Model(["a1", "a2", "a3", "b1", "b2", "c"], 3, voters)


def show_committees() -> None:
    model = built_in_model()
    print(
        f"\nCommittee of 3 out of {[v.name for v in model.variables()]}, "
        f"voter weights {model.objectives_weights}"
    )
    for name in ("expanding_approvals", "single_transferable_vote", "solid_coalition_refinement"):
        if not hasattr(tarnwickbindings, name):
            print(f"  {name:<28} not available in this build")
            continue
        print(f"  {name:<28} {getattr(tarnwickbindings, name)(model)}")


def main(argv: list[str]) -> int:
    if len(argv) > 2:
        print(__doc__.strip().splitlines()[2].strip(), file=sys.stderr)
        return 2
    if len(argv) == 2:
        path = Path(argv[1])
        start = time.perf_counter()
        election = pabulib.load(path)
        print(f"read {path.name} in {time.perf_counter() - start:.2f} s")
        show_budgeting(election, election.meta.get("description", path.stem))
    else:
        show_budgeting(built_in_election(), "Built-in election")
    show_committees()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
