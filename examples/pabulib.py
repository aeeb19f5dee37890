"""A small reader of Pabulib participatory-budgeting files (.pb).

A .pb file has three sections, META, PROJECTS and VOTES, each a line with the
section name followed by a ';'-separated table whose first line is its header.
Fields may be '"'-quoted, so the csv module does the splitting.

``load(path)`` (or ``parse(text)``) returns an ``Election`` whose ``arguments()``
are the six arguments of ``equal_shares_utils`` and ``equal_shares_add1``:
voters, projects, cost, approvals, total_utility, budget.

Utilities: approval and choose-1 ballots give 1 per approved project;
cumulative and scoring ballots give the points given (the ``points`` column).
"""

from __future__ import annotations

import csv
import io
from dataclasses import dataclass, field
from pathlib import Path

__all__ = ["Election", "load", "parse"]

_SECTIONS = ("META", "PROJECTS", "VOTES")
_UNIT_UTILITY = ("approval", "choose-1")
_POINTS_UTILITY = ("cumulative", "scoring")


@dataclass
class Election:
    voters: list[str]
    projects: list[str]
    cost: dict[str, float]
    approvals: dict[str, list[tuple[str, int]]]
    total_utility: dict[str, int]
    budget: float
    selected: set[str] | None = None  # None when the file has no `selected` column
    meta: dict[str, str] = field(default_factory=dict)

    @property
    def vote_type(self) -> str:
        return self.meta.get("vote_type", "approval")

    @property
    def pairs(self) -> int:
        return sum(len(a) for a in self.approvals.values())

    def arguments(self):
        """The six positional arguments of the equal-shares functions."""
        return (
            self.voters,
            self.projects,
            self.cost,
            self.approvals,
            self.total_utility,
            self.budget,
        )


def _split(field_text: str) -> list[str]:
    return [x.strip() for x in field_text.split(",") if x.strip()]


def _sections(text: str) -> dict[str, list[dict[str, str]]]:
    tables: dict[str, list[dict[str, str]]] = {name: [] for name in _SECTIONS}
    section = header = None
    for row in csv.reader(io.StringIO(text, newline=""), delimiter=";"):
        if not any(cell.strip() for cell in row):
            continue
        if len(row) == 1 and row[0].strip().upper() in _SECTIONS:
            section, header = row[0].strip().upper(), None
            continue
        if section is None:
            raise ValueError(f"data before the first section: {row!r}")
        if header is None:
            header = [cell.strip() for cell in row]
            continue
        tables[section].append(dict(zip(header, (cell.strip() for cell in row), strict=False)))
    return tables


def parse(text: str) -> Election:
    tables = _sections(text)
    meta = {row["key"]: row.get("value", "") for row in tables["META"]}
    vote_type = meta.get("vote_type", "approval")
    if vote_type not in _UNIT_UTILITY + _POINTS_UTILITY:
        raise ValueError(f"unsupported vote_type {vote_type!r}")

    projects: list[str] = []
    cost: dict[str, float] = {}
    selected: set[str] | None = None
    for row in tables["PROJECTS"]:
        p = row["project_id"]
        projects.append(p)
        cost[p] = float(row["cost"])
        if "selected" in row:
            selected = set() if selected is None else selected
            # 1 marks a funded project; 0 or an empty cell one that was not.
            if row["selected"] not in ("", "0"):
                selected.add(p)

    voters: list[str] = []
    approvals: dict[str, list[tuple[str, int]]] = {p: [] for p in projects}
    for row in tables["VOTES"]:
        v = row["voter_id"]
        voters.append(v)  # an empty ballot still holds a share of the budget
        chosen = _split(row.get("vote", ""))
        if vote_type in _POINTS_UTILITY:
            points = [int(x) for x in _split(row.get("points", ""))]
            if len(points) != len(chosen):
                raise ValueError(f"voter {v}: {len(chosen)} projects but {len(points)} points")
        else:
            points = [1] * len(chosen)
        given: dict[str, int] = {}
        for p, u in zip(chosen, points, strict=True):
            if p not in approvals:
                raise ValueError(f"voter {v} votes for unknown project {p!r}")
            # A project named twice on one ballot counts once for approval, and
            # with the sum of its points for cumulative ballots.
            given[p] = u if vote_type in _UNIT_UTILITY else given.get(p, 0) + u
        for p, u in given.items():
            approvals[p].append((v, u))

    total_utility = {p: sum(u for _, u in pairs) for p, pairs in approvals.items()}
    return Election(
        voters, projects, cost, approvals, total_utility, float(meta["budget"]), selected, meta
    )


def load(path: str | Path) -> Election:
    # newline="" keeps quoted line breaks intact for csv; CRLF files are common.
    with open(path, encoding="utf-8-sig", newline="") as f:
        return parse(f.read())
