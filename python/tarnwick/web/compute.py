"""What one run of the page computes, in a worker process.

The worker writes each part of the answer to its own JSON file in the run's
folder as soon as it has it (``run``, then ``check``, ``explain``, ``plot``),
so that the page shows the winners while the slower parts are still coming.
A part that cannot be made in this installation, or does not apply to the
file, is written as ``{"unavailable": reason}``. Bad input ends the run with
one ``error`` part: a single line naming the uploaded file, never the
temporary path it was saved under.

Plain Python without the web framework: the server process imports it to
start workers, and the worker needs nothing else.
"""

from __future__ import annotations

import importlib
import json
import os
from collections.abc import Callable
from pathlib import Path
from typing import Any

from tarnwick import verbs
from tarnwick.errors import InputError, OptionError
from tarnwick.pabulib import Election

__all__ = ["PARTS", "Options", "compute", "main"]

PARTS = ("run", "check", "explain", "plot")
Options = dict[str, Any]  # rule (str | None), seats (int | None)
Part = dict[str, Any]


def _write_part(folder: Path, name: str, value: Part) -> None:
    # Rename into place: the server never reads a half-written part.
    temporary = folder / f".{name}.json.tmp"
    temporary.write_text(json.dumps(value, ensure_ascii=False), encoding="utf-8")
    os.replace(temporary, folder / f"{name}.json")


def _load(path: Path, display_name: str) -> Any:
    try:
        election = verbs.load(path)
    except InputError as e:
        raise InputError(display_name, e.line, e.message) from None
    election.path = display_name
    return election


def _optional(module: str) -> tuple[Any, str | None]:
    """The package's optional module, or why it cannot be used here."""
    try:
        return importlib.import_module(f"tarnwick.{module}"), None
    except ImportError as e:
        if e.name and e.name.startswith("matplotlib"):
            return None, "needs matplotlib: pip install 'tarnwick[plot]'"
        return None, f"tarnwick.{module} is not part of this installation"


def _equal_shares_part(
    election: Any, what: str, module_name: str, make: Callable[[Any], Part]
) -> Part:
    """make(module) with the optional module, for .pb files only."""
    if not isinstance(election, Election):
        return {"unavailable": f"{what} cover equal shares on .pb files"}
    module, missing = _optional(module_name)
    if missing:
        return {"unavailable": f"{what}: {missing}"}
    return make(module)


def compute(upload: Path, display_name: str, options: Options, folder: Path) -> None:
    """Compute every part for the uploaded file, writing each into folder."""
    rule, seats = options.get("rule"), options.get("seats")
    try:
        election = _load(upload, display_name)
        result = verbs.run(election, rule=rule, seats=seats)
    except (InputError, OptionError) as e:
        _write_part(folder, "error", {"message": str(e)})
        return
    except Exception as e:  # the module refusing an election, say: still one line
        _write_part(folder, "error", {"message": f"{display_name}: {e}"})
        return
    _write_part(folder, "run", result)
    chosen = result["rule"]  # explain and plot show the rule the winners come from
    steps: list[tuple[str, Callable[[], Part]]] = [
        # The verdict is about the file's own rule, whatever rule the page asked for.
        ("check", lambda: verbs.check(election)),
        ("explain", lambda: _equal_shares_part(election, "explanations", "explain", explain)),
        ("plot", lambda: _equal_shares_part(election, "plots", "plot", plot)),
    ]

    def explain(module: Any) -> Part:
        explanation: Part = module.explain(election, rule=chosen)
        return explanation

    def plot(module: Any) -> Part:
        return {"svg": module.svg(election, rule=chosen)}

    for name, step in steps:
        try:
            part = step()
        except (InputError, OptionError, ValueError) as e:
            part = {"unavailable": str(e)}
        _write_part(folder, name, part)


def main(upload: str, display_name: str, options: Options, folder: str) -> None:
    """The worker process's entry point."""
    compute(Path(upload), display_name, options, Path(folder))
