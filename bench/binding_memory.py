"""Peak memory of handing a large array to the library from Python: the resident set's high-water
mark during one call, above what the process held with the two arrays made, for each layout the
package takes (read where it lies, or converted once), in a fresh process each.

    PYTHONPATH=build/python /usr/bin/python3 bench/binding_memory.py [n,p ...]

Each line gives the bytes the call added, and per element of one configuration; the two
configurations' own float64 arrays are 16 bytes an element. The first lines are fit(), the
analysis alone; the last, the bare library call, without the Result the package builds.
"""

import os
import subprocess
import sys

LAYOUTS = ("C-order float64", "Fortran-order float64", "float32 (converted once)")


def child(n, p, layout, call):
    import numpy as np

    import procrustes

    rng = np.random.default_rng(1)
    # Each made in its layout, so that no freed copy lies in the heap before the mark.
    if layout == LAYOUTS[0]:
        x, y = rng.standard_normal((n, p)), rng.standard_normal((n, p))
    elif layout == LAYOUTS[1]:
        x, y = rng.standard_normal((p, n)).T, rng.standard_normal((p, n)).T
    else:
        x, y = rng.standard_normal((n, p), dtype=np.float32), rng.standard_normal((n, p), dtype=np.float32)
    procrustes.fit(x[:8, :2], y[:8, :2])  # the pool's threads and the module's first storage, before the mark
    with open("/proc/self/clear_refs", "w") as f:
        f.write("5")  # the high-water mark starts again from what is resident now
    before = resident("VmHWM")
    if call == "fit":
        procrustes.fit(x, y)
    else:
        values = [procrustes._configuration(c, role).values for c, role in ((x, "reference"), (y, "target"))]
        procrustes._procrustes.analyze(*values, 0, 0, 0, False, False, [], False)
    print(resident("VmHWM") - before)


def resident(field):
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1]) * 1024
    raise RuntimeError(f"no {field} in /proc/self/status")


def main(shapes):
    print(f"{'n':>8} {'p':>5}  {'call':<8} {'layout':<26} {'added MiB':>10} {'bytes/element':>14}")
    for n, p in shapes:
        for call in ("fit", "library"):
            for layout in LAYOUTS:
                run = subprocess.run([sys.executable, __file__, "--child", str(n), str(p), layout, call],
                                     capture_output=True, text=True, check=True, env=os.environ)
                added = int(run.stdout.split()[-1])
                print(f"{n:>8} {p:>5}  {call:<8} {layout:<26} {added / 2**20:>10.1f} {added / (n * p):>14.1f}")


if __name__ == "__main__":
    if len(sys.argv) > 1 and sys.argv[1] == "--child":
        child(int(sys.argv[2]), int(sys.argv[3]), sys.argv[4], sys.argv[5])
    else:
        shapes = [tuple(int(v) for v in a.split(",")) for a in sys.argv[1:]] or [(6552, 200)]
        main(shapes)
