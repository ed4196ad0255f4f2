"""A million observations from the command line and from Python: 999 shuffles, m12 against SciPy."""

import json
import os
import subprocess

import numpy as np
import pytest
from scipy.spatial import procrustes as scipy_procrustes

import procrustes

N = 1_000_000


@pytest.fixture(scope="module")
def pair():
    """A turned, scaled and noisy copy of a 10^6 x 3 configuration, as written to files and read back."""
    rng = np.random.default_rng(1906)
    x = rng.uniform(-1, 1, size=(N, 3))
    q = np.linalg.qr(rng.normal(size=(3, 3)))[0]
    y = 2 * x @ q + rng.normal(scale=0.8, size=x.shape)
    return x, y


def write(path, values):
    # %.17g reads back to the same doubles, in SciPy and in the program alike.
    np.savetxt(path, values, fmt="%.17g", delimiter=",")


def test_the_command_line_tests_a_million_rows(pair, tmp_path):
    x, y = pair
    write(tmp_path / "x.csv", x)
    write(tmp_path / "y.csv", y)
    run = subprocess.run([os.environ["PROCRUSTES_BINARY"], "-N", "999", "--json", str(tmp_path / "fit.json"),
                          "-o", str(tmp_path / "results.txt"), str(tmp_path / "x.csv"), str(tmp_path / "y.csv")],
                         capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    document = json.loads((tmp_path / "fit.json").read_text())
    _, _, disparity = scipy_procrustes(x, y)
    assert float(document["results"]["m12"]) == pytest.approx(disparity, abs=1e-11)
    assert document["results"]["arrangements"] == 1000
    # A million related observations: no shuffle comes near the observed fit.
    assert float(document["results"]["probability"]) == pytest.approx(1 / 1000, abs=1e-4)
    # One line per observation in each of the three n-row blocks and the residuals.
    lines = (tmp_path / "results.txt").read_text().count("\n")
    assert lines > 4 * N


def test_python_tests_a_million_rows(pair):
    x, y = pair
    mtx1, mtx2, disparity = scipy_procrustes(x, y)
    result = procrustes.protest(x, y, 999)
    assert result.m12 == pytest.approx(disparity, abs=1e-11)
    assert result.permutations == 999
    assert result.as_good == 0
    # Elements of about 1e-3: compared relative to the largest.
    assert np.max(np.abs(result.reference - mtx1)) < 1e-11 * np.max(np.abs(mtx1))
    assert np.max(np.abs(result.rotated * result.S - mtx2)) < 1e-11 * np.max(np.abs(mtx2))
