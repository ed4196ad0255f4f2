"""The fit against SciPy's: m12, the residual sum of squares and the standardised configurations."""

import warnings

import numpy as np
import pytest
from scipy.spatial import procrustes as scipy_procrustes

import procrustes
from conftest import uniform_configuration


def cases():
    rng = np.random.default_rng(12)
    x = uniform_configuration(40, 3, 13)
    q = np.linalg.qr(rng.normal(size=(3, 3)))[0]
    return [
        ("unrelated 12 x 2", uniform_configuration(12, 2, 14), uniform_configuration(12, 2, 15)),
        ("turned, scaled and noisy 40 x 3", x, 3 * x @ q + rng.normal(scale=0.5, size=x.shape)),
        ("a mirror image", x, x * [1, -1, 1] + rng.normal(scale=0.1, size=x.shape)),
        ("one dimension", uniform_configuration(9, 1, 16), uniform_configuration(9, 1, 17)),
        ("500 x 3", uniform_configuration(500, 3, 18), uniform_configuration(500, 3, 19)),
        ("as many dimensions as rows less one", uniform_configuration(6, 5, 20), uniform_configuration(6, 5, 21)),
    ]


# S, the residual sum of squares and m12 are Real48 (40 bits): 1e-10 is well above
# their rounding and far below any fault of the fit.
@pytest.mark.parametrize("name,x,y", cases(), ids=[c[0] for c in cases()])
def test_fit_agrees_with_scipy(name, x, y):
    mtx1, mtx2, disparity = scipy_procrustes(x, y)
    result = procrustes.fit(x, y)
    assert result.m12 == pytest.approx(disparity, abs=1e-10)
    # SciPy's mtx2 is the rotated target scaled by S; both configurations have unit norm.
    assert result.rss == pytest.approx(np.sum((mtx1 - mtx2 / result.S) ** 2), abs=1e-10)
    assert result.rss == pytest.approx(2 * (1 - np.sqrt(1 - disparity)), abs=1e-10)
    assert np.max(np.abs(result.reference - mtx1)) < 1e-10
    assert np.max(np.abs(result.rotated * result.S - mtx2)) < 1e-10
    assert np.max(np.abs(result.residuals - np.abs(mtx1 - mtx2 / result.S))) < 1e-10


# The best proper rotation by double-precision SVD with the sign fix (Kabsch):
# m12 = 1 - (sum of the singular values, the least turned when det < 0)^2.
@pytest.mark.parametrize("name,x,y", cases(), ids=[c[0] for c in cases()])
def test_rotation_only_agrees_with_a_double_precision_fit(name, x, y):
    def standardised(a):
        a = a - a.mean(axis=0)
        return a / np.linalg.norm(a)

    u, w, vt = np.linalg.svd(standardised(x).T @ standardised(y))
    if np.linalg.det(u) * np.linalg.det(vt) < 0:
        w[-1] = -w[-1]
    result = procrustes.fit(x, y, rotation_only=True)
    assert result.m12 == pytest.approx(1 - w.sum() ** 2, abs=1e-10)
    assert result.rss == pytest.approx(2 * (1 - w.sum()), abs=1e-10)
    if x.shape[1] > 1:
        assert np.linalg.det(result.rotation) == pytest.approx(1, abs=1e-10)


def equal_axes(n, seed):
    """The first two principal component scores of a random data set, each axis
    scaled to a sum of squares of 1, as ordination scores often are: their
    cross-product with any turned copy has two equal singular values."""
    rng = np.random.default_rng(seed)
    data = rng.normal(size=(n, 5)) @ rng.normal(size=(5, 5))
    u, _, _ = np.linalg.svd(data - data.mean(axis=0), full_matrices=False)
    return u[:, :2]


def turn(x, angle):
    return x @ np.array([[np.cos(angle), -np.sin(angle)], [np.sin(angle), np.cos(angle)]])


# Once m12 = 1 and P = 1, after two ConvergenceWarnings: the decomposition did
# not split the equal singular values in 30 iterations.
def test_equal_axes_against_themselves_or_turned_fit_exactly(source):
    written = source / "tests/data/written"
    configurations = [procrustes.read_configuration(written / "pca-doubs.csv"),
                      procrustes.read_configuration(written / "pca-dune.csv"),
                      equal_axes(20, 1), equal_axes(26, 2)]
    for k, x in enumerate(configurations):
        for name, y in (("itself", x), ("turned by 90 degrees", turn(np.asarray(x, dtype=float), np.pi / 2))):
            with warnings.catch_warnings():
                warnings.simplefilter("error")
                result = procrustes.protest(x, y, 99)
            _, _, disparity = scipy_procrustes(np.asarray(x, dtype=float), np.asarray(y, dtype=float))
            assert abs(result.m12) < 1e-10 and result.m12 == pytest.approx(disparity, abs=1e-10), (k, name)
            # No shuffle fits as well as a perfect fit: the least P of 99 shuffles.
            assert result.as_good == 0 and result.p_value == pytest.approx(1 / 100, abs=1e-12), (k, name)


# Exact rotations of such configurations, where about one in ten once failed.
def test_exact_rotations_of_equal_axes_all_fit_exactly():
    rng = np.random.default_rng(3)
    for seed in range(20):
        x = equal_axes(int(rng.integers(6, 40)), 100 + seed)
        for angle in rng.uniform(0, 2 * np.pi, size=25):
            y = turn(x, angle)
            with warnings.catch_warnings():
                warnings.simplefilter("error")
                result = procrustes.fit(x, y)
            _, _, disparity = scipy_procrustes(x, y)
            assert abs(result.m12) < 1e-10 and result.m12 == pytest.approx(disparity, abs=1e-10), (seed, angle)


# Up to 6552 rows the centring is the product with the centring matrix and the sum of squares
# is narrowed to Real48 after every addition, as in the dialogue; above, each column less its
# mean and the sum of squares in Extended, whose error does not grow with n. SciPy's centring is
# the mean's. The elements shrink as 1/sqrt(n), so they are compared relative to the largest.
@pytest.mark.parametrize("n,tolerance", [(6552, 1e-10), (6553, 1e-11), (100_000, 1e-11)])
def test_the_centring_agrees_with_scipy_across_its_change(n, tolerance):
    rng = np.random.default_rng(n)
    x = rng.normal(loc=5.0, size=(n, 3))
    y = x @ np.linalg.qr(rng.normal(size=(3, 3)))[0] + rng.normal(loc=-2.0, scale=0.7, size=x.shape)
    mtx1, mtx2, disparity = scipy_procrustes(x, y)
    result = procrustes.fit(x, y)
    assert result.m12 == pytest.approx(disparity, abs=tolerance)
    assert np.max(np.abs(result.reference - mtx1)) < tolerance * np.max(np.abs(mtx1))
    assert np.max(np.abs(result.rotated * result.S - mtx2)) < tolerance * np.max(np.abs(mtx2))
