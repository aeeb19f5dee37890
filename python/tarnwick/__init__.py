"""Readers, writers and a command line around the tarnwickbindings voting rules.

- ``tarnwick.kinds``: the kinds of election file, by suffix.
- ``tarnwick.pabulib``: Pabulib ``.pb`` files (participatory budgeting).
- ``tarnwick.ranked``: BLT and PrefLib ranked-ballot files, and the model built from them.
- ``tarnwick.model``: duck-typed model objects for the committee rules.
- ``tarnwick.rules``: the rules' names, and the choice of a rule for a file.
- ``tarnwick.outcome``: a rule run once on an election, which every verb views.
- ``tarnwick.shapes``: the results' shapes (``TypedDict``), as JSON prints them.
- ``tarnwick.verbs``: ``run`` and ``check``, returning what the command line prints.
- ``tarnwick.output``: text, JSON and CSV rendering, and atomic writes.
- ``tarnwick.explain``, ``tarnwick.plot``, ``tarnwick.batch``: funding rounds,
  figures, and runs over many files.
"""

import os
import sys

from tarnwick.errors import InputError, OptionError

__all__ = ["InputError", "OptionError"]

# The private native module _rounds is built into <build>/tarnwick while these
# sources stay in python/tarnwick: with both folders on sys.path, the package
# spans the two. An installed package has a single folder, and this adds
# nothing. (pkgutil.extend_path does the same, at the cost of importing it.)
for _entry in sys.path:
    _folder = os.path.join(_entry or os.curdir, __name__) if isinstance(_entry, str) else ""
    if os.path.isdir(_folder) and not any(os.path.samefile(_folder, p) for p in __path__):
        __path__.append(_folder)
