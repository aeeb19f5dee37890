"""Readers, writers and a command line around the tarnwickbindings voting rules.

- ``tarnwick.pabulib``: Pabulib ``.pb`` files (participatory budgeting).
- ``tarnwick.ranked``: BLT and PrefLib ranked-ballot files, and the model built from them.
- ``tarnwick.model``: duck-typed model objects for the committee rules.
- ``tarnwick.verbs``: ``run`` and ``check``, returning what the command line prints.
- ``tarnwick.output``: text, JSON and CSV rendering, and atomic writes.
"""

from tarnwick.errors import InputError, OptionError

__all__ = ["InputError", "OptionError"]
