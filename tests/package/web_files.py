"""Election files written for the web page's tests."""

from pathlib import Path

MARKUP = "<script>alert(1)</script>"
MARKUP_IMAGE = '<img src=x onerror="document.title=1">'

# A .pb file whose PROJECTS section is missing: one clear error, naming the file.
GARBLED_PB = "META\nkey;value\nbudget;100\nVOTES\nvoter_id;vote\nv1;p1\n"


def markup_pb(path: Path) -> Path:
    """Both projects are funded; their names are markup."""
    path.write_text(
        "META\nkey;value\nnum_projects;2\nnum_votes;2\nbudget;10\nvote_type;approval\n"
        "rule;equalshares\nPROJECTS\nproject_id;cost;name;selected\n"
        f"p1;5;{MARKUP};1\np2;5;{MARKUP_IMAGE};1\n"
        "VOTES\nvoter_id;vote\nv1;p1\nv2;p2\n",
        encoding="utf-8",
    )
    return path


def long_ranked(path: Path, candidates: int = 30_000) -> Path:
    """A PrefLib file whose single transferable vote takes many seconds: the
    count is quadratic in the number of candidates."""
    lines = [f"# ALTERNATIVE NAME {i}: c{i}" for i in range(1, candidates + 1)]
    order = [str(i) for i in range(1, candidates + 1)]
    lines += [f"3: {','.join(order)}", f"2: {','.join(reversed(order))}"]
    path.write_text("\n".join(lines) + "\n", encoding="utf-8")
    return path
