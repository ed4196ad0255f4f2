"""Permutation designs: exact P against an enumeration in NumPy, and the same bits on any core count."""

import itertools

import numpy as np
import pytest

import procrustes


def standardised(a):
    a = a - a.mean(axis=0)
    return a / np.sqrt((a**2).sum())


def series(n, mirror):
    shifts = [np.roll(np.arange(n), -s) for s in range(n)]
    return shifts + ([s[::-1] for s in shifts] if mirror else [])


def grid(rows, columns, mirror):
    # Rows of the design fill the grid column by column: index = column * rows + row.
    result = []
    for rs, cs, fr, fc in itertools.product(range(rows), range(columns), (0, 1), (0, 1)):
        if not mirror and (fr or fc):
            continue
        r = np.roll(np.arange(rows), -rs)[:: -1 if fr else 1]
        c = np.roll(np.arange(columns), -cs)[:: -1 if fc else 1]
        result.append((c[:, None] * rows + r[None, :]).ravel())
    return result


def exact_p(x, y, arrangements):
    """vegan's rule: arrangements whose correlation is at least the observed one (less a
    hair of rounding), the observed arrangement counted once."""
    xs, ys = standardised(x), standardised(y)
    t = [np.linalg.svd(xs.T @ ys[a], compute_uv=False).sum() for a in arrangements]
    observed = t[0]
    as_good = sum(v >= observed - 1e-8 for v in t[1:])
    return (as_good + 1) / len(arrangements), len(arrangements)


def weak_pair(n, seed):
    rng = np.random.default_rng(seed)
    x = rng.normal(size=(n, 2))
    return x, x + rng.normal(scale=2.5, size=(n, 2))


@pytest.mark.parametrize(
    "name,options,arrangements",
    [
        ("series of 24", dict(within="series"), series(24, False)),
        ("series of 24, mirrored", dict(within="series", mirror=True), series(24, True)),
        ("grid 4 x 6", dict(within="grid", grid=(4, 6)), grid(4, 6, False)),
        ("grid 4 x 6, mirrored", dict(within="grid", grid=(4, 6), mirror=True), grid(4, 6, True)),
    ],
    ids=lambda v: v if isinstance(v, str) else "",
)
def test_an_enumerated_design_gives_the_exact_p(name, options, arrangements):
    x, y = weak_pair(24, 3)
    expected, count = exact_p(x, y, arrangements)
    assert 0.1 < expected < 0.9, "a fit the test cannot tell from chance"
    result = procrustes.protest(x, y, 999, **options)
    assert result.permutations == count - 1
    assert result.p_value == expected


@pytest.mark.parametrize(
    "options",
    [
        dict(within="series", mirror=True, permutations=40),
        dict(within="grid", grid=(6, 10), mirror=True, permutations=500),
        dict(plots=np.repeat(np.arange(10), 6), plots_type="series", within="series", permutations=999),
    ],
)
def test_a_design_gives_the_same_bits_on_any_core_count(options):
    x, y = weak_pair(60, 8)
    one = procrustes.protest(x, y, threads=1, distribution=True, **options)
    every = procrustes.protest(x, y, distribution=True, **options)
    assert one.statistics.tobytes() == every.statistics.tobytes()
    assert one.as_good == every.as_good
    assert len(np.unique(one.statistics)) > 10


@pytest.mark.parametrize(
    "options,words",
    [
        (dict(within="grid"), "needs grid=(nrow, ncol)"),
        (dict(within="grid", grid=(5, 5)), "a grid of 5 x 5 needs 25 observations"),
        (dict(within="spiral"), "within must be one of"),
        (dict(plots=[1, 1, 2] * 8, plots_type="free"), "whole plots move as units only when they are of one size"),
        (dict(plots=[1, 2] * 11 + [None, 2]), "the plot of row 23 is \"None\", a missing value"),
        (dict(plots=[1, 2] * 6), "there are 12 plot labels for 24 observations"),
    ],
)
def test_a_design_that_cannot_run_is_refused(options, words):
    x, y = weak_pair(24, 1)
    with pytest.raises(procrustes.InvalidInput, match=words.replace("(", r"\(").replace(")", r"\)")):
        procrustes.protest(x, y, **options)
