"""The README shows real output: every `$ tarnwick ...` example in it still
prints what the README says (run from the top of the checkout)."""

import shlex

import pytest
from conftest import ROOT
from tarnwick.cli import main


def examples():
    found, command, expected, fenced = [], None, [], False
    for line in (ROOT / "README.md").read_text().splitlines():
        if line.startswith("```"):
            fenced = not fenced
        if command is not None and (not fenced or not line or line.startswith("$ ")):
            found.append(pytest.param(command, "\n".join(expected) + "\n", id=command))
            command, expected = None, []
        if fenced and line.startswith("$ tarnwick "):
            command = line.removeprefix("$ tarnwick ")
        elif command is not None:
            expected.append(line)
    return found


@pytest.mark.parametrize(("command", "expected"), examples())
def test_readme_example_prints_what_it_shows(monkeypatch, capsys, command, expected):
    argv = shlex.split(command)
    if any(a.startswith("../shared/") and not (ROOT / a).is_file() for a in argv):
        pytest.skip(f"{command}: the shared data is absent")
    monkeypatch.chdir(ROOT)

    main(argv)

    captured = capsys.readouterr()
    assert captured.out + captured.err == expected
