"""``tarnwick validate``: what a .pb file says about itself against what it
holds, as the consistency checks of ``tarnwick.consistency`` find it, errors
and warnings apart, each with its line."""

from __future__ import annotations

from collections.abc import Mapping
from pathlib import Path
from typing import Any

from tarnwick import consistency, fit, verbs
from tarnwick.errors import OptionError
from tarnwick.output import register
from tarnwick.pabulib import Election

__all__ = ["validate"]

Result = dict[str, Any]


def validate(source: verbs.Source) -> Result:
    """The file's findings: ``errors`` and ``warnings`` (each with ``kind``,
    ``line`` and ``message``), and ``ok`` when there are none. A file that
    cannot be read at all raises InputError instead."""
    election = verbs.load(source)
    if not isinstance(election, Election):
        raise OptionError(f"validate checks .pb files; {election.path} holds ranked ballots")
    found = consistency.findings_of(election)
    return {
        "file": election.path,
        "ok": not found,
        "errors": [f.as_json() for f in found if f.level == "error"],
        "warnings": [f.as_json() for f in found if f.level == "warning"],
    }


def _plural(n: int, word: str) -> str:
    return f"{n} {word}{'' if n == 1 else 's'}"


def _text(r: Mapping[str, Any]) -> str:
    name = Path(r["file"]).name
    if r["ok"]:
        return "\n".join(fit.headline(name, "ok: no problems found"))
    lines = fit.headline(
        name, f"{_plural(len(r['errors']), 'error')}, {_plural(len(r['warnings']), 'warning')}"
    )
    for level in ("errors", "warnings"):
        for f in r[level]:
            where = name if f["line"] is None else f"{name}:{f['line']}"
            lines += fit.wrap(
                f"  {where}: {level.removesuffix('s')}: {f['message']} [{f['kind']}]",
                indent="    ",
            )
    return "\n".join(lines)


register("validate", text=_text)
