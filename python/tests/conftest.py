"""Shared helpers of the Python module's tests: the project's files, the console program, bits."""

import os
import pathlib
import subprocess

import numpy as np
import pytest

SOURCE = pathlib.Path(os.environ.get("PROCRUSTES_SOURCE_DIR", pathlib.Path(__file__).resolve().parents[2]))
BINARY = os.environ.get("PROCRUSTES_BINARY", str(SOURCE / "build" / "procrustes"))


def bits(x):
    """The ten bytes of each Extended of x, for comparing bits (numpy pads each to 16)."""
    a = np.ascontiguousarray(x, dtype=np.longdouble).reshape(-1)
    return a.view(np.uint8).reshape(-1, 16)[:, :10].tobytes()


def exact_bits(result):
    """Every figure of a Result, as bits."""
    e = result.extended
    parts = [bits(getattr(e, f)) for f in ("rotation", "reference", "rotated", "residuals",
                                           "observation_residuals", "S", "rss", "m12", "p_value")]
    if e.statistics is not None:
        parts.append(bits(e.statistics))
    return b"".join(parts) + repr((result.as_good, result.permutations, result.seed)).encode()


def uniform_configuration(n, p, seed):
    """Six-decimal values from a fixed generator, as the benchmarks write them."""
    return np.round(np.random.default_rng(seed).uniform(-10, 10, size=(n, p)), 6)


def run_console(folder, reference, target, n, p, arrangements):
    """The dialogue program's results file for two files in folder."""
    answers = f"{reference}\n{target}\n{n}\n{p}\n{arrangements}\nresults.txt\n"
    run = subprocess.run([BINARY], input=answers.encode(), cwd=folder, capture_output=True, timeout=120)
    assert run.returncode == 0, run.stdout + run.stderr
    return (pathlib.Path(folder) / "results.txt").read_bytes()


@pytest.fixture(scope="session")
def source():
    return SOURCE
