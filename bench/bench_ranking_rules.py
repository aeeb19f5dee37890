"""Python-side timings of single_transferable_vote and solid_coalition_refinement.

For each synthetic election (unit-weight voters valuing `ranked` random
candidates with utilities ranked, ..., 1): the whole Python call, and the same
call on a model whose last objective ties two candidates, which reads the
model, checks the weights and builds every ranking before it fails: the time
of reading the model (plus the rankings). The native rule alone is timed by
bench_ranking_rules (Google Benchmark) on the same shapes.

Times are CPU times of this process (time.process_time), best of three calls.
Peak memory is the process's ru_maxrss, which only grows.
"""

from __future__ import annotations

import random
import resource
import time

import tarnwickbindings


class Variable:
    def __init__(self, name):
        self.name = name
        self.cat = "Integer"


class Expression(dict):
    def __init__(self, coefficients, name=None, constant=0):
        super().__init__(coefficients)
        self.name = name
        self.constant = constant


class Model:
    def __init__(self, voters, candidates, ranked, committee_size, seed=1):
        rng = random.Random(seed)
        self._variables = [Variable(f"c{c}") for c in range(candidates)]
        self.constraints = {"k": Expression({v: 1 for v in self._variables}, constant=-committee_size)}
        self.objectives = []
        for i in range(voters):
            chosen = rng.sample(self._variables, ranked)
            self.objectives.append(Expression({v: ranked - p for p, v in enumerate(chosen)}, name=i))
        self.objectives_weights = {i: 1.0 for i in range(voters)}

    def variables(self):
        return self._variables

    def tie_last_objective(self):
        last = self.objectives[-1]
        first, second = list(last)[:2]
        last[second] = last[first]


def cpu_best(call, repeat=3):
    best = float("inf")
    for _ in range(repeat):
        start = time.process_time()
        try:
            call()
        except ValueError:
            pass
        best = min(best, time.process_time() - start)
    return best


CASES = [
    ("single_transferable_vote", 100_000, 100, 10, 10),
    ("single_transferable_vote", 1_000, 1_000, 1_000, 10),
    ("solid_coalition_refinement", 10_000, 50, 50, 10),
    ("solid_coalition_refinement", 100_000, 200, 10, 10),
]


def main():
    print(f"{'rule':28} {'voters':>8} {'cands':>6} {'ranked':>6} {'call s':>8} {'read s':>8} {'rule s':>8} {'peak MB':>8}")
    for rule, voters, candidates, ranked, k in CASES:
        model = Model(voters, candidates, ranked, k)
        function = getattr(tarnwickbindings, rule)
        whole = cpu_best(lambda: function(model))
        model.tie_last_objective()
        reading = cpu_best(lambda: function(model))
        peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024
        print(f"{rule:28} {voters:>8} {candidates:>6} {ranked:>6} {whole:8.3f} {reading:8.3f} "
              f"{whole - reading:8.3f} {peak:8.0f}")


if __name__ == "__main__":
    main()
