"""SciPy's procrustes in a loop over shuffled targets (the observed fit first), timed inside this
process after the files are read, with this process's peak memory. Prints one line of JSON for
compare.py.

    /usr/bin/python3 bench/peers/peer_scipy.py REFERENCE TARGET PERMUTATIONS CAP_SECONDS REPEATS

A test projected (from a short pilot) to take longer than CAP_SECONDS runs with fewer
permutations instead; compare.py scales its time to the full count and marks it.
"""

import json
import sys
import time

import numpy as np
import scipy
from scipy.spatial import procrustes


def status_kib(field):
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    raise RuntimeError(f"no {field} in /proc/self/status")


def test(x, y, permutations, seed=1):
    """P as vegan counts it: (1 + shuffles whose disparity is no larger) / (shuffles + 1)."""
    rng = np.random.default_rng(seed)
    observed = procrustes(x, y)[2]
    as_good = 0
    for _ in range(permutations):
        as_good += procrustes(x, y[rng.permutation(len(y))])[2] <= observed
    return (as_good + 1) / (permutations + 1)


def timed(x, y, permutations):
    started = time.perf_counter()
    probability = test(x, y, permutations)
    return time.perf_counter() - started, probability


def main():
    if len(sys.argv) != 6:
        sys.exit(__doc__)
    reference, target = sys.argv[1], sys.argv[2]
    permutations, cap, repeats = int(sys.argv[3]), float(sys.argv[4]), int(sys.argv[5])
    x = np.loadtxt(reference, ndmin=2)
    y = np.loadtxt(target, ndmin=2)

    before_kib = status_kib("VmRSS")
    # A first call warms up; a second of one shuffle projects the time and gives the fixed part
    # for scaling. When a few more would pass the cap, it is the measurement.
    timed(x, y, 1)
    pilot = timed(x, y, 1)
    per_arrangement = pilot[0] / 2
    run_count = permutations
    if per_arrangement * (permutations + 1) > cap:
        run_count = max(1, int(0.8 * cap / per_arrangement) - 1)
    if per_arrangement * (run_count + 1) * repeats > cap:
        repeats = 1
    runs = [pilot] if run_count == 1 else [timed(x, y, run_count) for _ in range(repeats)]
    repeats = len(runs)
    print(json.dumps({
        "peer": "scipy", "permutations": permutations, "permutations_run": run_count,
        "seconds_run": min(seconds for seconds, _ in runs), "one_shuffle_seconds": pilot[0],
        "repeats": repeats,
        "probability": runs[0][1], "peak_kib": status_kib("VmHWM"),
        "before_call_kib": before_kib, "version": scipy.__version__,
        "numpy": np.__version__}))


if __name__ == "__main__":
    main()
