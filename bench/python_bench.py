"""Benchmark of the Python module: protest from Python against the library's own time in the
same call (what the binding adds), and against scipy.spatial.procrustes in a loop for the same
number of permutations.

    PYTHONPATH=build/python /usr/bin/python3 bench/python_bench.py [n,p,N ...]
"""

import os
import sys
import time

import numpy as np

import procrustes


def configuration(n, p, seed):
    """The numbers of the C++ benchmarks: their generator, in the same double arithmetic."""
    state, values = seed, []
    for _ in range(n * p):
        state = (state * 6364136223846793005 + 1442695040888963407) % 2**64
        values.append(((state >> 11) / 9007199254740992.0 * 2.0 - 1.0) * 10.0)
    return np.array(values).reshape(n, p)


def best(repeats, run):
    times = []
    for _ in range(repeats):
        started = time.perf_counter()
        value = run()
        times.append(time.perf_counter() - started)
    return min(times), value


def python_and_library(x, y, permutations, threads, repeats=7):
    """Best wall time of procrustes.protest, and the library's time within that call."""
    calls = []
    for _ in range(repeats):
        started = time.perf_counter()
        result = procrustes.protest(x, y, permutations, threads=threads)
        calls.append((time.perf_counter() - started, result._analysis.library_seconds))
    return min(calls)


def scipy_loop(x, y, permutations, seed=0):
    from scipy.spatial import procrustes as scipy_procrustes

    rng = np.random.default_rng(seed)
    observed = scipy_procrustes(x, y)[2]
    as_good = 0
    for _ in range(permutations):
        as_good += scipy_procrustes(x, y[rng.permutation(len(y))])[2] <= observed
    return (as_good + 1) / (permutations + 1)


def main():
    shapes = [tuple(int(v) for v in a.split(",")) for a in sys.argv[1:]] or [(500, 3, 9999), (50, 2, 9999)]
    print(f"cores usable: {len(os.sched_getaffinity(0))}")
    print()
    print("     n    p      N | threads | protest [ms] | library [ms] | binding adds [ms] | scipy loop [ms] | scipy / protest")
    for n, p, arrangements in shapes:
        x, y = configuration(n, p, 1), configuration(n, p, 2)
        procrustes.protest(x, y, 9)  # the library's threads of a first call
        scipy_seconds, _ = best(1, lambda: scipy_loop(x, y, arrangements - 1))
        for threads, label in ((None, "all"),):
            wall, library = python_and_library(x, y, arrangements - 1, threads)
            print(f"{n:6d} {p:4d} {arrangements:6d} | {label:>7} | {wall * 1e3:12.2f} | {library * 1e3:12.2f} |"
                  f" {(wall - library) * 1e3:17.3f} | {scipy_seconds * 1e3:15.0f} | {scipy_seconds / wall:15.0f}")


if __name__ == "__main__":
    main()
