"""Timing helpers shared by the benchmark scripts.

Times are CPU times of this process (time.process_time): the calls are
single-threaded, and CPU time is far less disturbed than wall time by other
work on the machine. Peak memory is the process's ru_maxrss, which only grows.
"""

from __future__ import annotations

import os
import resource
import subprocess
import time


def timed(fn, *args, min_total: float = 1.0, max_runs: int = 5):
    """Best CPU time of up to max_runs calls, stopping once min_total is
    spent, and the result of the last call."""
    best, spent, runs = float("inf"), 0.0, 0
    result = None
    while runs < max_runs and (runs == 0 or spent < min_total):
        start = time.process_time()
        result = fn(*args)
        t = time.process_time() - start
        best, spent, runs = min(best, t), spent + t, runs + 1
    return best, result


def peak_mib() -> float:
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024


def ms(seconds: float) -> str:
    return f"{seconds * 1000:,.1f}"


def process(argv: list[str]) -> tuple[float, float, int, float]:
    """Wall seconds, CPU seconds (user and system), minor page faults and
    peak MiB of one child process, from os.wait4; its output is dropped, and
    a failure raises with what it wrote on stderr."""
    start = time.perf_counter()
    child = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(child.pid, 0)
    wall = time.perf_counter() - start
    assert child.stderr is not None
    error = child.stderr.read().decode()
    child.stderr.close()
    code = os.waitstatus_to_exitcode(status)
    if code != 0:
        raise RuntimeError(f"{' '.join(argv)}: exit {code}: {error}")
    return wall, usage.ru_utime + usage.ru_stime, usage.ru_minflt, usage.ru_maxrss / 1024
