"""Duck-typed model objects for the model rules: the least a model needs
(variables(), constraints, objectives, objectives_weights), built from plain
names and numbers. Shared by the tests of all model rules."""

from __future__ import annotations


class Variable:
    """A model variable; hashed by identity, as variables of real models are."""

    def __init__(self, name, cat="Integer"):
        self.name = name
        self.cat = cat

    def __repr__(self):
        return f"Variable({self.name!r}, {self.cat!r})"


class Expression(dict):
    """Variable -> coefficient; serves as the constraint (with `constant`) and
    as an objective (with `name`)."""

    def __init__(self, coefficients=(), *, name=None, constant=0):
        super().__init__(coefficients)
        self.name = name
        self.constant = constant


class Model:
    def __init__(self, variables, constraints, objectives, objectives_weights):
        self._variables = variables
        self.constraints = constraints
        self.objectives = objectives
        self.objectives_weights = objectives_weights

    def variables(self):
        return self._variables


def build_model(candidates, committee_size, voters, *, cats=None, constant=None):
    """A model electing `committee_size` of `candidates` (names).

    voters: (weight, {candidate name: utility}) per voter; objective i is named
    f"v{i}". Every candidate has weight 1 in the single constraint, whose
    constant is -committee_size unless `constant` is given. cats maps names to
    a `cat` other than "Integer".
    """
    cats = cats or {}
    variables = [Variable(name, cats.get(name, "Integer")) for name in candidates]
    by_name = {v.name: v for v in variables}
    constraint = Expression(
        {v: 1 for v in variables},
        name="committee",
        constant=-committee_size if constant is None else constant,
    )
    objectives = [
        Expression({by_name[c]: u for c, u in utilities.items()}, name=f"v{i}")
        for i, (_, utilities) in enumerate(voters)
    ]
    weights = {f"v{i}": w for i, (w, _) in enumerate(voters)}
    return Model(variables, {"committee": constraint}, objectives, weights)
