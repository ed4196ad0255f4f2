"""Result.plot: each picture holds the result's figures where it draws them; matplotlib only when asked."""

import pathlib
import subprocess
import sys

import numpy as np
import pytest

import procrustes
from conftest import BINARY, SOURCE, uniform_configuration

matplotlib = pytest.importorskip("matplotlib")
matplotlib.use("Agg")
import matplotlib.pyplot as pyplot  # noqa: E402

# The pictures are looked at by eye too: each test writes its PNG here.
OUTPUT = pathlib.Path(BINARY).parent / "test-output"

X = np.loadtxt(SOURCE / "examples/ordination.txt")
Y = np.loadtxt(SOURCE / "examples/survey.txt")
NAMES = [f"site {k + 1}" for k in range(len(X))]


@pytest.fixture(autouse=True)
def close_figures():
    yield
    pyplot.close("all")


def saved(figure, name):
    OUTPUT.mkdir(exist_ok=True)
    figure.savefig(OUTPUT / f"python-plot-{name}.png", dpi=80)
    return figure


def by_gid(ax, gid):
    found = [a for a in ax.get_children() if a.get_gid() == gid]
    assert len(found) == 1, (gid, [a.get_gid() for a in ax.get_children()])
    return found[0]


def test_the_superimposition_draws_both_configurations_the_arrows_and_the_turned_axes():
    pandas = pytest.importorskip("pandas")
    result = procrustes.fit(pandas.DataFrame(X, index=NAMES), pandas.DataFrame(Y, index=NAMES))
    ax = saved(result.plot(1), "superimposition").axes[0]
    assert np.array_equal(by_gid(ax, "reference").get_offsets(), result.reference)
    assert np.array_equal(by_gid(ax, "rotated target").get_offsets(), result.rotated)
    # Each arrow from the rotated target point to its reference point.
    arrows = by_gid(ax, "arrows")
    assert np.array_equal(np.column_stack([arrows.X, arrows.Y]), result.rotated)
    assert np.allclose(np.column_stack([arrows.X + arrows.U, arrows.Y + arrows.V]), result.reference, rtol=0,
                       atol=1e-15)
    # vegan draws the target's axes of a 2-D fit as lines through 0 of slopes H[k, 2] / H[k, 1].
    h = result.rotation
    for k in range(2):
        (x0, x1), (y0, y1) = by_gid(ax, f"target axis {k + 1}").get_data()
        assert (y1 - y0) / (x1 - x0) == pytest.approx(h[k, 1] / h[k, 0], rel=1e-12), k
        assert x0 == -x1 and y0 == -y1  # through the origin
    texts = [t.get_text() for t in ax.texts]
    assert all(name in texts for name in NAMES) and "1" in texts and "2" in texts
    assert f"{result.m12:.4g}" in ax.get_title()


def test_the_superimposition_of_other_shapes():
    x3, y3 = uniform_configuration(30, 3, 1), uniform_configuration(30, 3, 2)
    three = procrustes.fit(x3, y3)
    ax = saved(three.plot(1, choices=(2, 0)), "three-dimensions").axes[0]
    assert np.array_equal(by_gid(ax, "reference").get_offsets(), three.reference[:, [2, 0]])
    assert ax.get_xlabel() == "Dimension 3" and ax.get_ylabel() == "Dimension 1"
    # Every target axis seen in the plane, along its row of H in the dimensions shown.
    for k in range(3):
        (x0, x1), (y0, y1) = by_gid(ax, f"target axis {k + 1}").get_data()
        assert np.cross([x1, y1], three.rotation[k, [2, 0]]) == pytest.approx(0, abs=1e-12)
    assert not any(t.get_text() == "site 1" for t in ax.texts)  # no row names: no labels by default
    one = procrustes.fit(X[:, :1], Y[:, :1])
    ax = saved(one.plot(1), "one-dimension").axes[0]
    # One dimension: each observation at its number.
    assert np.array_equal(by_gid(ax, "reference").get_offsets(),
                          np.column_stack([np.arange(1, one.n + 1), one.reference[:, 0]]))


def test_the_residuals_are_one_bar_each_with_the_quartiles_of_numpy():
    result = procrustes.fit(X, Y)
    ax = saved(result.plot(2), "residuals").axes[0]
    bars = by_gid(ax, "bars").get_segments()
    assert len(bars) == result.n
    assert [segment[1, 1] for segment in bars] == list(result.observation_residuals)
    assert [segment[0, 0] for segment in bars] == list(range(1, result.n + 1))
    expected = np.quantile(result.observation_residuals, [0.25, 0.5, 0.75])
    drawn = [by_gid(ax, name).get_ydata()[0] for name in ("lower quartile", "median", "upper quartile")]
    assert drawn == pytest.approx(expected, rel=1e-14)
    assert [by_gid(ax, name).get_linestyle() for name in ("lower quartile", "median")] == ["--", "-"]


def test_the_non_symmetric_fit_is_drawn_as_vegan_draws_it():
    result = procrustes.fit(X, Y, symmetric=False)
    # vegan's procrustes(X, Y) in double: Yrot = c Yc H, H = V U' of svd(Xc' Yc), c = sum(d) / tr(Yc' Yc).
    xc, yc = X - X.mean(axis=0), Y - Y.mean(axis=0)
    u, d, vt = np.linalg.svd(xc.T @ yc)
    yrot = d.sum() / np.sum(yc * yc) * yc @ (vt.T @ u.T)
    ax = saved(result.plot(1), "non-symmetric-superimposition").axes[0]
    assert np.allclose(by_gid(ax, "reference").get_offsets(), xc, rtol=0, atol=1e-10)
    assert np.allclose(by_gid(ax, "rotated target").get_offsets(), yrot, rtol=0, atol=1e-10)
    ax = saved(result.plot(2), "non-symmetric-residuals").axes[0]
    residuals = np.sqrt(np.sum((xc - yrot) ** 2, axis=1))
    assert np.allclose([segment[1, 1] for segment in by_gid(ax, "bars").get_segments()], residuals,
                       rtol=0, atol=1e-10)
    assert by_gid(ax, "median").get_ydata()[0] == pytest.approx(np.median(residuals), rel=1e-10)
    with pytest.raises(ValueError, match="distribution=True"):
        result.plot(3)


def test_the_distribution_counts_every_arrangement_and_marks_the_observed_one():
    result = procrustes.protest(X, Y, 499, seed=7, distribution=True)
    ax = saved(result.plot(3), "distribution").axes[0]
    heights = [patch.get_height() for patch in ax.patches]
    assert sum(heights) == 500 and len(heights) > 5
    assert by_gid(ax, "observed").get_xdata()[0] == result.rss == result.statistics[0]
    # P from the statistics themselves: the shuffles at least as good, and the observed one, of all.
    p = (np.count_nonzero(result.statistics[1:] <= result.statistics[0]) + 1) / 500
    assert ax.get_title().startswith(f"P = {p:.4g} ({result.as_good} of 499 shuffles")


def test_given_axes_are_drawn_in_and_their_figure_returned():
    result = procrustes.protest(X, Y, 99, distribution=True)
    figure, axes = pyplot.subplots(1, 3, figsize=(15, 4))
    for kind, ax in zip((1, 2, 3), axes):
        assert result.plot(kind, ax=ax) is figure
    saved(figure, "all-three")
    assert len(figure.axes) == 3 and [len(ax.get_children()) > 10 for ax in axes] == [True] * 3


@pytest.mark.parametrize("name,kind,options,words", [
    ("no such kind", 4, {}, "kind must be 1"),
    ("a bool is no kind", True, {}, "kind must be 1"),
    ("a distribution not kept", 3, {}, "distribution=True"),
    ("a dimension beyond p", 1, {"choices": (0, 2)}, "choices must be two of the dimensions 0 to 1"),
    ("one dimension given", 1, {"choices": (0,)}, "choices must be two"),
])
def test_pictures_that_cannot_be_drawn_are_refused(name, kind, options, words):
    result = procrustes.protest(X, Y, 9)
    with pytest.raises(ValueError, match=words):
        result.plot(kind, **options)


def test_matplotlib_is_imported_only_for_a_picture():
    script = ("import sys, procrustes, numpy as np\n"
              "r = procrustes.protest([[0, 0], [1, 0], [0, 2], [3, 3]], [[0, 1], [1, 1], [2, 0], [3, 4]], 9)\n"
              "assert 'matplotlib' not in sys.modules\n"
              "sys.modules['matplotlib.pyplot'] = None  # as if it were not installed\n"
              "try:\n    r.plot()\nexcept ImportError as e:\n    print(e)\n")
    run = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, check=True)
    assert "matplotlib, which is not installed" in run.stdout and "python3-matplotlib" in run.stdout
