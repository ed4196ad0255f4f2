"""The figures of fit and protest: the console program's results file, exact inputs, the test's counts."""


import numpy as np
import pytest

import procrustes
from conftest import bits, exact_bits, run_console, uniform_configuration


def answers(folder):
    lines = (folder / "answers.txt").read_bytes().decode().splitlines()
    return lines[0], lines[1], int(lines[2]), int(lines[3]), int(lines[4]), lines[5]


# Not singular_4x2: its cross-product has a singular value of 0, and the
# library refuses the H that is no rotation (test_errors.py).
CASES = ["examples", "tests/golden/general_12x3", "tests/golden/reversed_5x1",
         "tests/golden/swapped_columns_3x2"]


# The committed results files were written by the dialogue program: read through
# read_configuration, the same inputs give the same bytes (N = 0: fit; N: N - 1 shuffles).
@pytest.mark.parametrize("case", CASES)
def test_results_text_is_the_console_programs_results_file(source, case):
    folder = source / case
    reference, target, n, p, arrangements, results = answers(folder)
    base = source if case == "examples" else folder
    x, y = procrustes.read_configuration(base / reference), procrustes.read_configuration(base / target)
    assert x.dtype == np.longdouble and x.shape == (n, p) and y.shape == (n, p)
    if arrangements > 0:
        result = procrustes.protest(x, y, permutations=arrangements - 1)
        assert result.permutations == arrangements - 1
    else:
        result = procrustes.fit(x, y)
        assert np.isnan(result.p_value) and not result.tested
    assert result.results_text().encode("latin-1") == (base / results).read_bytes()


# A larger case than the committed ones, with values whose decimal text NumPy and the
# program's reader may take to different bits: the command line's bits come from the reader.
def test_read_configuration_gives_the_console_programs_bits(tmp_path):
    x, y = uniform_configuration(200, 3, 1), uniform_configuration(200, 3, 2)
    for name, c in (("x.txt", x), ("y.txt", y)):
        (tmp_path / name).write_text("".join(" ".join(f"{v:.6f}" for v in row) + "\n" for row in c))
    expected = run_console(tmp_path, "x.txt", "y.txt", 200, 3, 2000)
    result = procrustes.protest(procrustes.read_configuration(tmp_path / "x.txt"),
                                procrustes.read_configuration(tmp_path / "y.txt"), permutations=1999)
    assert result.results_text().encode("latin-1") == expected
    # The reader's value of "0.1" is the nearest Extended, not the double 0.1 widened.
    (tmp_path / "tenth.txt").write_text("0.1 0.3\n")
    tenth = procrustes.read_configuration(tmp_path / "tenth.txt")
    assert tenth[0, 0] == np.longdouble(1) / np.longdouble(10)
    assert tenth[0, 0] != np.longdouble(0.1)


def test_inputs_of_any_real_dtype_and_form_give_the_same_bits():
    x = uniform_configuration(30, 2, 3)
    y = uniform_configuration(30, 2, 4)
    lone = exact_bits(procrustes.protest(x, y, 99))
    pandas = pytest.importorskip("pandas")
    forms = {
        "longdouble": (x.astype(np.longdouble), y.astype(np.longdouble)),
        "lists": (x.tolist(), y.tolist()),
        "Fortran order": (np.asfortranarray(x), np.asfortranarray(y)),
        "a strided view": (np.repeat(x, 2, axis=1)[:, ::2], y),
        "DataFrames": (pandas.DataFrame(x, index=[f"s{i}" for i in range(30)]), pandas.DataFrame(y)),
    }
    for name, (a, b) in forms.items():
        assert exact_bits(procrustes.protest(a, b, 99)) == lone, name
    ints = np.arange(12).reshape(6, 2) ** 2
    assert exact_bits(procrustes.fit(ints, ints[::-1])) == exact_bits(procrustes.fit(ints.astype(float), ints[::-1].astype(float)))
    assert procrustes.protest(forms["DataFrames"][0], y, 9).row_names == [f"s{i}" for i in range(30)]


def test_outputs_are_the_extended_values_rounded_to_the_nearest_double():
    result = procrustes.protest(uniform_configuration(20, 3, 5), uniform_configuration(20, 3, 6), 199,
                                distribution=True)
    e = result.extended
    for field in ("rotation", "reference", "rotated", "residuals", "observation_residuals", "statistics"):
        exact, double = getattr(e, field), getattr(result, field)
        assert exact.dtype == np.longdouble and double.dtype == np.float64
        # Nearest: no double lies strictly between the exact value and the one given.
        error = np.abs(exact - double.astype(np.longdouble))
        gap = np.abs(np.nextafter(double, np.where(exact > double, np.inf, -np.inf)) - double)
        assert np.all(error <= gap.astype(np.longdouble) / 2), field
    for field in ("S", "rss", "m12"):
        assert isinstance(getattr(result, field), float)
        # The summary figures are Real48 values: exact in a double.
        assert np.longdouble(getattr(result, field)) == getattr(e, field), field
    assert isinstance(result.p_value, float)
    assert result.r == result.S


def test_the_test_counts_shuffles_as_scipy_does():
    x, y = uniform_configuration(12, 2, 7), uniform_configuration(12, 2, 8)
    result = procrustes.protest(x, y, permutations=499, distribution=True, seed=7)
    assert result.permutations == 499 and result.seed == 7
    stats = result.extended.statistics
    assert len(stats) == 500 and bits(stats[0]) == bits(result.extended.rss)
    assert result.as_good == int(np.sum(stats[1:] <= stats[0]))
    # The analysis's own figure is (k + 1) / N to 40 bits.
    assert result.extended.p_value == pytest.approx((result.as_good + 1) / 500, rel=2.0**-39)
    assert result.as_good > 0  # random pairs: some shuffles fit as well
    # The console's N is the arrangements, the observed one included.
    assert "Probability of Rejection" in result.results_text()
    assert procrustes.protest(x, y, permutations=0).p_value == 1.0
    # Another seed, another sequence of shuffles; the same seed, the same bits.
    assert bits(procrustes.protest(x, y, 499, seed=8, distribution=True).extended.statistics) != bits(stats)
    assert exact_bits(procrustes.protest(x, y, 499, seed=7, distribution=True)) == exact_bits(result)
    assert procrustes.protest(x, y, 499).statistics is None


def test_thread_count_does_not_change_the_bits():
    x, y = uniform_configuration(100, 3, 9), uniform_configuration(100, 3, 10)
    every = exact_bits(procrustes.protest(x, y, 4999))
    for threads in (1, 2, 3):
        assert exact_bits(procrustes.protest(x, y, 4999, threads=threads)) == every, threads


def test_fit_figures_and_repr():
    x = uniform_configuration(10, 3, 11)
    turned = x @ np.linalg.qr(np.random.default_rng(1).normal(size=(3, 3)))[0] * 2.5 + 4
    result = procrustes.fit(x, turned)
    assert result.m12 == pytest.approx(0, abs=1e-10) and result.rss == pytest.approx(0, abs=1e-10)
    assert np.allclose(result.rotated, result.reference, atol=1e-10)
    assert np.allclose(result.rotation @ result.rotation.T, np.eye(3), atol=1e-10)
    assert result.permutations == 0 and result.as_good == 0 and np.isnan(result.p_value)
    assert "NAN" in result.results_text()
    assert repr(result).startswith("<procrustes.Result n=10 p=3: m12=") and "no test" in repr(result)
    with pytest.raises(ValueError):
        result.rotation[0, 0] = 1


def test_help_shows_the_whole_docstring():
    import pydoc

    text = pydoc.render_doc(procrustes.protest, renderer=pydoc.plaintext)
    for words in ("permutations + 1", "n_resamples", "seed", "threads", "distribution", "client"):
        assert words in text
    assert "nearest double" in pydoc.render_doc(procrustes, renderer=pydoc.plaintext)


def test_options_reach_the_library():
    x, y = uniform_configuration(16, 2, 12), uniform_configuration(16, 2, 13)
    plain = procrustes.protest(x, y, 299, distribution=True)
    # One stratum of every row is the plain test; a stratum a row moves nothing.
    assert exact_bits(procrustes.protest(x, y, 299, distribution=True, strata=["a"] * 16)) == exact_bits(plain)
    still = procrustes.protest(x, y, 299, distribution=True, strata=range(16))
    assert still.as_good == 299 and still.p_value == 1.0
    assert bits(still.extended.statistics) == bits(np.repeat(still.extended.rss, 300))
    # Two strata: the statistics of another test, drawn from the same source.
    halves = procrustes.protest(x, y, 299, distribution=True, strata=[k // 8 for k in range(16)])
    assert bits(halves.extended.statistics[1:]) != bits(plain.extended.statistics[1:])
    # A proper rotation where the plain fit is a reflection.
    mirrored = x * [1, -1]
    reflection, rotation = procrustes.fit(x, mirrored), procrustes.fit(x, mirrored, rotation_only=True)
    assert np.linalg.det(reflection.rotation) == pytest.approx(-1) and reflection.m12 == pytest.approx(0, abs=1e-12)
    assert np.linalg.det(rotation.rotation) == pytest.approx(1) and rotation.rotation_only and rotation.turned > 0
    assert rotation.m12 > 0.01 and "rotation only" in repr(rotation)


def test_a_result_pickles_whole_as_dask_returns_it():
    import pickle

    result = procrustes.protest(uniform_configuration(10, 2, 14), uniform_configuration(10, 2, 15), 99,
                                distribution=True, seed=4)
    again = pickle.loads(pickle.dumps(result))
    assert exact_bits(again) == exact_bits(result) and again.results_text() == result.results_text()
    assert repr(again) == repr(result)


def p_value_cases():
    x = uniform_configuration(12, 2, 16)
    turned = x @ np.array([[0.6, -0.8], [0.8, 0.6]]) * 3 + 1
    return [
        ("a perfect fit, which no shuffle matches", x, turned, 999, None),
        ("unrelated configurations", x, uniform_configuration(12, 2, 17), 499, None),
        ("a stratum a row: every shuffle is the observed arrangement", x, turned, 99, list(range(12))),
        ("no shuffle", x, turned, 0, None),
    ]


# The expected fraction is counted from the statistics of the arrangements and rounded once by Fraction.
@pytest.mark.parametrize("name,x,y,permutations,strata", p_value_cases(), ids=[c[0] for c in p_value_cases()])
def test_p_value_is_the_fraction_rounded_once(name, x, y, permutations, strata):
    from fractions import Fraction

    result = procrustes.protest(x, y, permutations, strata=strata, distribution=True)
    stats = result.extended.statistics
    as_good = int(np.sum(stats[1:] <= stats[0]))
    assert result.as_good == as_good
    assert result.p_value == float(Fraction(as_good + 1, permutations + 1))
    # The analysis keeps its own, Real48, figure: in the exact figures and the JSON document.
    assert result.extended.p_value == pytest.approx(result.p_value, rel=2.0**-39)
    assert result.to_dict()["results"]["probability"] == float(result.extended.p_value)
    if name.startswith("a perfect fit"):
        assert as_good == 0 and result.p_value == 0.001  # 1 / 1000, by hand
        assert result.extended.p_value != np.longdouble(0.001)  # 1 / 1000 to 40 bits is another number


def test_matrix_p_values_are_the_fractions_and_their_adjustments():
    from fractions import Fraction

    x = uniform_configuration(12, 2, 18)
    configurations = [x, x @ [[0, 1], [-1, 0]], uniform_configuration(12, 2, 19), x + uniform_configuration(12, 2, 20) / 5]
    table = procrustes.protest_matrix(configurations, 999)
    exact = [Fraction(record["as_good"] + 1, 1000) for record in table.pairs]
    # Holm's step-down by hand, in exact fractions: the k-th smallest times (m - k), never decreasing, at most 1.
    order = sorted(range(len(exact)), key=lambda k: exact[k])
    holm, running = [None] * len(exact), Fraction(0)
    for rank, k in enumerate(order):
        running = max(running, min(Fraction(1), exact[k] * (len(exact) - rank)))
        holm[k] = running
    for record, fraction, adjusted in zip(table.pairs, exact, holm):
        assert record["p_value"] == float(fraction)
        assert record["p_holm"] == pytest.approx(float(adjusted), rel=1e-15)
        i, j = table.names.index(record["reference"]), table.names.index(record["target"])
        assert table.p_value[i, j] == record["p_value"]
    assert table.pairs[0]["p_value"] == 0.001  # the turned copy: no shuffle fits as well
