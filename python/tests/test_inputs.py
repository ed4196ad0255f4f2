"""What the module takes from pandas, strata and paths, and what it refuses before any computing."""

import os
import tracemalloc

import numpy as np
import pytest
from scipy.spatial import procrustes as scipy_procrustes

import procrustes
from conftest import bits, exact_bits, uniform_configuration

pandas = pytest.importorskip("pandas")

NAMES = [f"s{i}" for i in range(16)]
X, Y = uniform_configuration(16, 2, 21), uniform_configuration(16, 2, 22)


def missing_label_cases():
    plain = ["a"] * 8 + ["b"] * 8

    def with_(missing):
        labels = list(plain)
        labels[2] = missing
        return labels

    return [
        ("None", with_(None)),
        ("NaN", with_(float("nan"))),
        ("numpy NaN among numbers", np.r_[np.zeros(2), np.nan, np.ones(13)]),
        ("pandas NA", with_(pandas.NA)),
        ("the text NA", with_("NA")),
        ("the text nan", with_("nan")),
        ("an empty label", with_("")),
        ("a blank label", with_("  ")),
        ("an object array with pandas NA", np.array(with_(pandas.NA), dtype=object)),
        ("a Series with NaN", pandas.Series(with_(np.nan))),
        ("a string Series with NA", pandas.Series(with_(None), dtype="string")),
        ("a categorical Series with a missing value", pandas.Series(pandas.Categorical(with_(None)))),
    ]


@pytest.mark.parametrize("name,strata", missing_label_cases(), ids=[c[0] for c in missing_label_cases()])
def test_missing_stratum_labels_are_refused(name, strata):
    for call in (lambda: procrustes.protest(X, Y, 9, strata=strata),
                 lambda: procrustes.protest_matrix([X, Y], 9, strata=strata)):
        with pytest.raises(procrustes.InvalidInput) as caught:
            call()
        assert caught.value.code == 106, name
        assert "the stratum of row 3 is" in caught.value.message and "missing value" in caught.value.message, name


def shuffled_strata(index):
    labels = [k % 3 for k in range(16)]
    return pandas.Series(labels, index=index).sample(frac=1, random_state=4), labels


def test_a_strata_series_is_aligned_by_index_to_the_rows():
    # A Series in another order than the rows: by position it would be another set of strata.
    series, labels = shuffled_strata(NAMES)
    frame = pandas.DataFrame(X, index=NAMES)
    in_order = exact_bits(procrustes.protest(X, Y, 299, strata=labels, distribution=True))
    assert exact_bits(procrustes.protest(frame, Y, 299, strata=series, distribution=True)) == in_order
    assert exact_bits(procrustes.protest(X, frame, 299, strata=series, distribution=True)) != exact_bits(
        procrustes.protest(X, Y, 299, strata=series.to_numpy(), distribution=True))
    # Without row names, the index counts the rows from 0, as pandas' own default.
    unnamed, labels = shuffled_strata(range(16))
    assert exact_bits(procrustes.protest(X, Y, 299, strata=unnamed, distribution=True)) == in_order
    table = procrustes.protest_matrix({"x": frame, "y": Y}, 299, strata=series)
    assert table.extended[0]["as_good"] == procrustes.protest(X, Y, 299, strata=labels).as_good


@pytest.mark.parametrize("name,reference,index,words", [
    ("a stray name", pandas.DataFrame(X, index=NAMES), NAMES[:-1] + ["t"], '"t" in its index is no row'),
    ("a default index against named rows", pandas.DataFrame(X, index=NAMES), range(16), '"0" in its index is no row'),
    ("named rows against none", X, NAMES, "rows 0 .. n - 1 (they have no row names)"),
    ("a row missing", pandas.DataFrame(X, index=NAMES), NAMES[:-1] + ["s0"], '"s0" twice'),
    ("a short index", X, range(15), 'row "15" has no label'),
])
def test_a_strata_series_whose_index_is_not_the_rows_is_refused(name, reference, index, words):
    strata = pandas.Series([k % 2 for k in range(len(index))], index=index)
    with pytest.raises(procrustes.InvalidInput) as caught:
        procrustes.protest(reference, Y, 9, strata=strata)
    assert caught.value.code == 106 and words in caught.value.message, (name, caught.value.message)


def test_nullable_pandas_columns_are_their_numbers():
    ints = np.array([[3, -7], [10, 2], [-4, 8], [6, 6], [0, -9], [1, 5]])
    floats = uniform_configuration(6, 2, 23)
    x = pandas.DataFrame({"a": pandas.array(floats[:, 0], dtype="Float64"), "b": pandas.array(ints[:, 0], dtype="Int64")})
    y = pandas.DataFrame({"c": pandas.array(floats[:, 1], dtype="Float64"), "d": pandas.array(ints[:, 1], dtype="Int64")})
    plain = np.c_[floats[:, 0], ints[:, 0]], np.c_[floats[:, 1], ints[:, 1]]
    assert exact_bits(procrustes.protest(x, y, 99)) == exact_bits(procrustes.protest(*plain, 99))
    assert procrustes.fit(x, y).m12 == pytest.approx(scipy_procrustes(*plain)[2], abs=1e-10)
    # Beyond 2**53: exact as the integer it is, not as its nearest double.
    big = pandas.DataFrame({"a": pandas.array([2**62 + 1, 5, 2**60], dtype="Int64"), "b": [1.0, 2.0, 4.0]})
    values = procrustes._configuration(big, "reference").values
    assert values[0, 0] == np.longdouble(2**62) + 1


@pytest.mark.parametrize("name,frame,words", [
    ("a Float64 NA", pandas.DataFrame({"a": pandas.array([1.0, None, 3.0], dtype="Float64"), "b": [1.0, 5.0, 2.0]},
                                      index=["p", "q", "r"]), 'column "a" (Float64), row 2 ("q")'),
    ("an Int64 NA", pandas.DataFrame({"a": [1.0, 2.0, 3.0], "b": pandas.array([4, 5, None], dtype="Int64")}),
     'column "b" (Int64), row 3'),
    ("a column of text", pandas.DataFrame({"a": [1.0, 2.0, 3.0], "b": ["x", "y", "z"]}), 'object values in its column "b"'),
])
def test_missing_values_of_pandas_columns_are_refused_by_name(name, frame, words):
    with pytest.raises(procrustes.InvalidInput) as caught:
        procrustes.fit(frame, np.ones((3, 2)) + np.eye(3, 2))
    assert caught.value.code == 106 and words in caught.value.message, (name, caught.value.message)


def test_row_names_come_from_the_index_never_from_a_column(tmp_path):
    # pandas' file of a frame with a named index, read back as pandas reads it.
    named = pandas.DataFrame(X, columns=["PC1", "PC2"], index=pandas.RangeIndex(1, 17, name="site"))
    named.to_csv(tmp_path / "x.csv")
    frames = {
        "a named index": named,
        "a named index read back": pandas.read_csv(tmp_path / "x.csv", index_col=0),
        "the default index": pandas.DataFrame(X),
        "the default index, named": pandas.DataFrame(X).rename_axis("site"),
    }
    _, _, disparity = scipy_procrustes(X, Y)
    for name, frame in frames.items():
        result = procrustes.fit(frame, Y)
        assert result.p == 2 and result.m12 == pytest.approx(disparity, abs=1e-10), name
        has_names = "named index" in name
        assert result.row_names == ([str(k) for k in range(1, 17)] if has_names else None), name


def row_name_cases():
    named, reversed_ = pandas.DataFrame(X, index=NAMES), pandas.DataFrame(Y[::-1], index=NAMES[::-1])
    return [
        # name, reference, target, row names or the words of the refusal
        ("both named alike", named, pandas.DataFrame(Y, index=NAMES), NAMES),
        ("the reference named", named, Y, NAMES),
        ("the target named", X, pandas.DataFrame(Y, index=NAMES), NAMES),
        ("a default index names no rows", pandas.DataFrame(X), named, NAMES),
        ("both named, in another order", named, reversed_, 'row 1 is named "s15" where the reference names it "s0"'),
    ]


@pytest.mark.parametrize("name,reference,target,expected", row_name_cases(), ids=[c[0] for c in row_name_cases()])
def test_row_names_of_both_must_agree(name, reference, target, expected):
    if isinstance(expected, str):
        with pytest.raises(procrustes.InvalidInput, match=expected):
            procrustes.protest(reference, target, 9)
        with pytest.raises(procrustes.InvalidInput, match=expected.replace("the reference", 'the reference "configuration a"')):
            procrustes.protest_matrix({"a": reference, "b": target}, 9)
    else:
        assert procrustes.protest(reference, target, 9).row_names == expected


def test_bytes_and_undecodable_paths_name_their_files(source, tmp_path):
    example = source / "examples/ordination.txt", source / "examples/survey.txt"
    lone = exact_bits(procrustes.protest(*example, 99))
    assert exact_bits(procrustes.protest(*map(os.fsencode, example), 99)) == lone
    assert bits(procrustes.read_configuration(os.fsencode(example[0]))) == bits(procrustes.read_configuration(example[0]))
    # A name that is not UTF-8 is still the file's, in results and in the words of a failure.
    odd = os.path.join(os.fsencode(tmp_path), b"\xe9t\xe9.txt")
    with open(odd, "wb") as copy:
        copy.write(example[0].read_bytes())
    result = procrustes.protest(odd, example[1], 99)
    assert exact_bits(result) == lone
    assert result.to_dict()["inputs"]["reference"]["file"].endswith(".txt")
    with pytest.raises(procrustes.FileError) as caught:
        procrustes.fit(odd + b".none", example[1])
    # The library shows a byte that is not UTF-8 as its escape, so the line stays readable.
    assert caught.value.code == 2 and "\\xE9t\\xE9.txt.none" in caught.value.message


# Rows and dimensions are ints: one more than 2^31 - 1 is refused from the shape.
@pytest.mark.parametrize("name,shape,words", [
    ("rows", (2**31, 2), "2147483648 rows of 2: more than 2147483647"),
    ("dimensions", (4, 2**31), "4 rows of 2147483648: more than 2147483647"),
])
def test_an_array_beyond_the_limits_is_refused_from_its_shape(name, shape, words):
    # A view of one value: copying it to the 80-bit format would take 137 GB.
    huge = np.broadcast_to(np.float64(1.5), shape)
    for form in (huge, pandas.DataFrame(huge, copy=False)):
        tracemalloc.start()
        try:
            with pytest.raises(procrustes.InvalidInput) as caught:
                procrustes.protest(form, form, 9)
            peak = tracemalloc.get_traced_memory()[1]
        finally:
            tracemalloc.stop()
        assert caught.value.code == 203 and words in caught.value.message, name
        assert peak < 1_000_000, (name, peak)


def layout_cases():
    rng = np.random.default_rng(31)
    x = rng.normal(size=(2000, 3))  # every bit of the doubles in use
    unaligned = np.frombuffer(b"\0" + x.tobytes(), dtype=np.float64, offset=1, count=x.size).reshape(x.shape)
    extended = np.ascontiguousarray(x, dtype=np.longdouble) / np.longdouble(3)  # bits no double holds
    wide = np.zeros((2000, 6))
    wide[:, ::2] = x
    return [
        # name, the array handed over, whether it is read where it lies
        ("C-order float64", x, True),
        ("Fortran-order float64", np.asfortranarray(x), True),
        ("rows reversed by a negative stride", np.ascontiguousarray(x[::-1])[::-1], True),
        ("every other column of a wider array", wide[:, ::2], True),
        ("longdouble in Fortran order", np.asfortranarray(extended), True),
        ("a DataFrame's float64 block", pandas.DataFrame(x), None),
        ("big-endian float64", x.astype(">f8"), False),
        ("unaligned float64", unaligned, False),
        ("float32", x.astype(np.float32), False),
        ("int64 beyond 2**53", (x * 1000).astype(np.int64) + (2**53 + 1), False),
    ]


@pytest.mark.parametrize("name,form,in_place", layout_cases(), ids=[c[0] for c in layout_cases()])
def test_every_layout_gives_the_bits_of_an_exact_copy(name, form, in_place):
    copy = np.ascontiguousarray(np.asarray(form), dtype=np.longdouble)  # every value exact in the 80-bit format
    target = np.roll(copy, 1, axis=0) + copy[::-1] / 5
    expected = procrustes.protest(copy, target, 99, distribution=True)
    got = procrustes.protest(form, target, 99, distribution=True)
    assert exact_bits(got) == exact_bits(expected)
    assert got.results_text() == expected.results_text()
    # In place: the package takes no storage for the values; else one converted copy.
    tracemalloc.start()
    try:
        held = procrustes._configuration(form, "reference").values
        taken = tracemalloc.get_traced_memory()[1]
    finally:
        tracemalloc.stop()
    if in_place is not None:
        assert (taken < copy.nbytes // 8) == in_place, (name, taken)
        assert np.shares_memory(held, form) == in_place
