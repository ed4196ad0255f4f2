"""Failures as exceptions: the program's codes and words, refusals before any computing, pickling."""

import pickle
import time
import warnings

import numpy as np
import pytest

import procrustes
from conftest import uniform_configuration

TRIANGLE = [[1, 2], [3, 5], [4, 4]]


def failure_cases(source):
    cube = procrustes.read_configuration(source / "tests/data/cube.txt")
    turned = procrustes.read_configuration(source / "tests/data/cube-rotated.txt")
    far = procrustes.read_configuration(source / "tests/data/far-scales.txt")
    far_target = procrustes.read_configuration(source / "tests/data/far-scales-target.txt")
    huge = np.array(TRIANGLE, dtype=np.longdouble) * np.ldexp(np.longdouble(1), 16000)
    singular = [procrustes.read_configuration(source / "tests/golden/singular_4x2" / name)
                for name in ("reference.txt", "target.txt")]
    # name, call, exception, code, procedure, words in the message
    return [
        ("one observation", lambda: procrustes.fit([[1, 2]], [[3, 4]]),
         procrustes.DivisionByZero, 200, "Standardize", "no variation"),
        ("a target with no variation", lambda: procrustes.protest(TRIANGLE, np.ones((3, 2)), 9),
         procrustes.DivisionByZero, 200, "Standardize", "the target configuration cannot be scaled"),
        ("two observations in three dimensions", lambda: procrustes.fit([[-3, 2, -1], [2, 2, 1]], [[0, 1, 3], [2, -2, -1]]),
         procrustes.InvalidOperation, 207, "svdcmp", "2 observations in 3 dimensions"),
        # Both rank-deficient: the dialogue reports an H with a 0 in D for them.
        ("two observations in three dimensions, decomposed", lambda: procrustes.fit([[5, -4, -1], [5, -7, -4]], [[-7, -1, 8], [-7, -3, -2]]),
         procrustes.InvalidOperation, 207, "svdcmp", "no rotation is unique"),
        ("a target on a line", lambda: procrustes.protest(TRIANGLE + [[7, 7]], [[1, 2], [2, 4], [3, 6], [4, 8]], 9),
         procrustes.InvalidOperation, 207, "svdcmp", "rank-deficient (a singular value is 0"),
        ("an arrangement whose decomposition overflows", lambda: procrustes.protest(cube, turned, 199),
         procrustes.FloatingPointOverflow, 205, "svdcmp", "the permutation test"),
        ("an arrangement whose decomposition does not converge",
         lambda: pytest.warns(procrustes.ConvergenceWarning, procrustes.protest, far, far_target, 99),
         procrustes.InvalidOperation, 207, "svdcmp", "did not converge in 60 iterations"),
        ("values beyond the arithmetic's range", lambda: procrustes.fit(huge, huge[::-1]),
         procrustes.FloatingPointOverflow, 205, "TransposeRect", "floating-point overflow"),
        # X'Y = [[4, 0], [0, 0]]: the decomposition leaves H's second direction at 0.
        ("a rank-deficient cross product", lambda: procrustes.fit(singular[0], singular[1]),
         procrustes.InvalidOperation, 207, "svdcmp", "rank-deficient (a singular value is 0"),
        ("a dimension without variation, in a test",
         lambda: procrustes.protest(np.c_[TRIANGLE, [0, 0, 0]], [[1, 2, 1], [3, 1, 2], [4, 7, 0]], 9),
         procrustes.InvalidOperation, 207, "svdcmp", "rank-deficient"),
        ("the same with rotation only",
         lambda: procrustes.fit(singular[0], singular[1], rotation_only=True),
         procrustes.InvalidOperation, 207, "svdcmp", "rank-deficient (a singular value is 0"),
    ]


def test_failures_of_the_analysis_come_back_as_their_exceptions(source):
    for name, call, kind, code, procedure, words in failure_cases(source):
        with pytest.raises(kind) as caught:
            call()
        e = caught.value
        assert (e.code, e.procedure) == (code, procedure), name
        assert words in e.message and isinstance(e, procrustes.Error), name
        assert f"error {code:03d} at {procedure}" in str(e), name


def test_files_that_cannot_be_read(tmp_path):
    (tmp_path / "letters.txt").write_text("1 2\n3 x\n")
    (tmp_path / "ragged.txt").write_text("1 2\n3\n")
    cases = [
        ("missing", tmp_path / "none.txt", procrustes.FileError, 2),
        ("missing folder", tmp_path / "none" / "x.txt", procrustes.FileError, 3),
        ("a folder", tmp_path, procrustes.FileError, 5),
        ("not a number", tmp_path / "letters.txt", procrustes.InvalidInput, 106),
        ("rows of unequal length", tmp_path / "ragged.txt", procrustes.InvalidInput, 106),
    ]
    for name, path, kind, code in cases:
        with pytest.raises(kind) as caught:
            procrustes.read_configuration(path)
        assert caught.value.code == code, name
        assert str(path) in caught.value.message, name
    assert issubclass(procrustes.FileError, OSError) and issubclass(procrustes.InvalidInput, ValueError)


def test_bad_inputs_are_refused_with_words_naming_the_problem():
    good = np.array(TRIANGLE, dtype=float)
    nan = good.copy()
    nan[2, 1] = np.nan
    inf = good.copy()
    inf[1, 0] = -np.inf
    pandas = pytest.importorskip("pandas")
    cases = [
        ("one dimension", [1.0, 2.0, 3.0], good, "1 dimensions, not the 2", "reshape(-1, 1)"),
        ("three dimensions", np.ones((3, 2, 1)), good, "3 dimensions", "reference"),
        ("empty", np.ones((0, 2)), good, "empty", "reference"),
        ("no columns", good, np.ones((3, 0)), "empty", "target"),
        ("text", [["1", "2"], ["3", "4"], ["5", "6"]], good, "not real numbers", "reference"),
        ("complex", good * 1j, good, "not real numbers", "complex"),
        ("ragged lists", good, [[1, 2], [3]], "not an array of numbers", "target"),
        ("NaN", good, nan, "row 3, column 2", "not a finite number"),
        ("infinity", inf, good, "row 2, column 1", "-inf"),
        ("different row counts", good, np.ones((4, 2)), "3 x 2 but the target is 4 x 2", "same observations"),
        ("different column counts", good, np.ones((3, 3)), "3 x 2 but the target is 3 x 3", "dimensions"),
        ("different row names", pandas.DataFrame(good, index=["a", "b", "c"]),
         pandas.DataFrame(good, index=["a", "c", "b"]), 'row 2 is named "c" where the reference names it "b"', "same order"),
    ]
    for name, x, y, *words in cases:
        for call in (lambda: procrustes.fit(x, y), lambda: procrustes.protest(x, y, 99)):
            with pytest.raises(procrustes.InvalidInput) as caught:
                call()
            assert caught.value.code == 106, name
            for w in words:
                assert w in caught.value.message, (name, caught.value.message)


def test_refusals_come_before_any_computing():
    # A test of two billion arrangements on 6000 rows would run for hours.
    x, y = uniform_configuration(6000, 3, 1), uniform_configuration(6000, 3, 2)
    y[5999, 2] = np.nan
    started = time.monotonic()
    with pytest.raises(procrustes.InvalidInput, match="row 6000, column 3"):
        procrustes.protest(x, y, 2**31 - 2)
    with pytest.raises(procrustes.InvalidInput, match="6000 x 3 but the target is 5999 x 3"):
        procrustes.protest(x, y[:-1], 2**31 - 2)
    assert time.monotonic() - started < 1


def test_arguments_out_of_range():
    x = TRIANGLE
    cases = [
        (lambda: procrustes.protest(x, x, -1), ValueError, "permutations must be from 0"),
        (lambda: procrustes.protest(x, x, 2**31 - 1), ValueError, "permutations"),
        (lambda: procrustes.protest(x, x, 9.5), TypeError, "permutations must be an integer"),
        (lambda: procrustes.protest(x, x, True), TypeError, "permutations"),
        (lambda: procrustes.protest(x, x, 9, seed=2**32), ValueError, "seed"),
        (lambda: procrustes.protest(x, x, 9, seed=-1), ValueError, "seed"),
        (lambda: procrustes.protest(x, x, 9, threads=0), ValueError, "threads"),
        # The command line's and R's limit: one table in the library.
        (lambda: procrustes.protest(x, x, 9, threads=65536), ValueError, "threads must be from 1 to 65535"),
        (lambda: procrustes.protest_matrix([x]), procrustes.InvalidInput, "a pair needs two"),
        (lambda: procrustes.protest_matrix([x, x, np.ones((4, 2))]), procrustes.InvalidInput,
         "configuration 2 is 4 x 2 but configuration 0 is 3 x 2"),
    ]
    for call, kind, words in cases:
        with pytest.raises(kind, match=words):
            call()


@pytest.mark.parametrize("strata,words", [
    ([0, 0], "2 stratum labels for 3 observations"),
    ([0, 0, 1, 1], "4 stratum labels for 3 observations"),
    ([[0], [1], [2]], r"one-dimensional, one label per observation, not of shape \(3, 1\)"),
    (np.zeros((1, 3)), r"not of shape \(1, 3\)"),
])
def test_strata_of_the_wrong_shape_are_refused(strata, words):
    with pytest.raises(procrustes.InvalidInput, match=words):
        procrustes.protest(TRIANGLE, TRIANGLE, 9, strata=strata)
    with pytest.raises(procrustes.InvalidInput, match=words):
        procrustes.protest_matrix([TRIANGLE, TRIANGLE], 9, strata=strata)


def test_exceptions_survive_pickling_as_dask_sends_them():
    with pytest.raises(procrustes.Error) as caught:
        procrustes.fit([[1, 2]], [[3, 4]])
    again = pickle.loads(pickle.dumps(caught.value))
    assert type(again) is procrustes.DivisionByZero
    assert (again.code, again.procedure, again.message) == (200, "Standardize", caught.value.message)


def test_no_convergence_is_a_warning_then_the_failure(source):
    """The 17th shuffle of the pair in tests/data does not converge in 60 iterations:
    the message comes as a ConvergenceWarning, then InvalidOperation, in every call
    that meets it, and the error keeps the message through pickling."""
    far = procrustes.read_configuration(source / "tests/data/far-scales.txt")
    far_target = procrustes.read_configuration(source / "tests/data/far-scales-target.txt")
    message = "no convergence in 60 svdcmp iterations"
    calls = [
        ("protest", lambda: procrustes.protest(far, far_target, 99)),
        ("rotation only", lambda: procrustes.protest(far, far_target, 99, rotation_only=True)),
        ("protest_matrix", lambda: procrustes.protest_matrix([far, far_target], 99)),
    ]
    for name, call in calls:
        with pytest.warns(procrustes.ConvergenceWarning, match=message):
            with pytest.raises(procrustes.InvalidOperation) as caught:
                call()
        assert (caught.value.code, caught.value.procedure) == (207, "svdcmp"), name
        assert len(caught.value.warnings) == 1 and caught.value.warnings[0].endswith(message), name
        again = pickle.loads(pickle.dumps(caught.value))
        assert again.warnings == caught.value.warnings, name
    # Sixteen shuffles stop before it: a plain result, no warning.
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        assert procrustes.protest(far, far_target, 16).warnings == []
