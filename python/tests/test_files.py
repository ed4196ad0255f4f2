"""Data files through the program's reader, and to_dict(): the command line's JSON document."""

import json
import subprocess

import numpy as np
import pytest

import procrustes
from conftest import BINARY, bits, exact_bits, uniform_configuration

def command_line_json(*arguments):
    run = subprocess.run([BINARY, "--json", "-", *map(str, arguments)], capture_output=True, timeout=120)
    assert run.returncode == 0, run.stderr
    return json.loads(run.stdout)


@pytest.fixture
def csv_pair(tmp_path):
    pandas = pytest.importorskip("pandas")
    names = [f"site{i}" for i in range(30)]
    x = pandas.DataFrame(uniform_configuration(30, 3, 1), index=names, columns=["a1", "a2", "a3"])
    y = pandas.DataFrame(uniform_configuration(30, 3, 2), index=names, columns=["b1", "b2", "b3"])
    x.to_csv(tmp_path / "x.csv")
    y.to_csv(tmp_path / "y.tsv", sep="\t")
    return tmp_path / "x.csv", tmp_path / "y.tsv", names


def test_to_dict_is_the_command_lines_document(source, csv_pair, tmp_path):
    x_csv, y_tsv, names = csv_pair
    strata = [str(i % 4) for i in range(30)]
    (tmp_path / "strata.txt").write_text("\n".join(strata) + "\n")
    example = (source / "examples/ordination.txt", source / "examples/survey.txt")
    cases = [
        ("the example", example, dict(permutations=998), ["-N", 998]),
        ("no test", example, dict(permutations=None), ["-N", 0]),
        ("CSV and TSV with names, seed and every statistic", (x_csv, y_tsv),
         dict(permutations=499, seed=11, distribution=True), ["-N", 499, "--seed", 11, "--distribution"]),
        ("strata and rotation only", (x_csv, y_tsv), dict(permutations=299, strata=strata, rotation_only=True),
         ["-N", 299, "--strata", tmp_path / "strata.txt", "--rotation-only"]),
    ]
    for name, (x, y), options, arguments in cases:
        if options["permutations"] is None:
            result = procrustes.fit(str(x), str(y))
        else:
            result = procrustes.protest(str(x), str(y), **options)
        assert result.to_dict() == command_line_json(*arguments, x, y), name
    assert procrustes.protest(str(x_csv), str(y_tsv), 9).row_names == names


def test_files_give_the_bits_of_their_values_read_by_the_program(csv_pair):
    x_csv, y_tsv, names = csv_pair
    values, rows, columns = procrustes.read_configuration(x_csv, names=True)
    assert values.dtype == np.longdouble and values.shape == (30, 3)
    assert rows == names and columns == ["a1", "a2", "a3"]
    y = procrustes.read_configuration(y_tsv, format="tsv")
    assert exact_bits(procrustes.protest(x_csv, y_tsv, 99)) == exact_bits(procrustes.protest(values, y, 99))
    with pytest.raises(procrustes.InvalidInput, match="line 2: one field only.*read as CSV"):
        procrustes.read_configuration(y_tsv, format="csv")


def test_files_that_name_their_rows_differently_are_refused(tmp_path):
    (tmp_path / "a.csv").write_text("name,v1,v2\na,1,2\nb,3,5\nc,4,4\n")
    (tmp_path / "b.csv").write_text("name,v1,v2\na,1,2\nc,3,5\nb,4,4\n")
    with pytest.raises(procrustes.InvalidInput) as caught:
        procrustes.protest(tmp_path / "a.csv", tmp_path / "b.csv", 9)
    assert caught.value.code == 106 and "line 3" in caught.value.message


def test_the_cluster_gives_the_same_document():
    distributed = pytest.importorskip("distributed")
    x, y = uniform_configuration(20, 2, 3), uniform_configuration(20, 2, 4)
    with distributed.Client(n_workers=2, threads_per_worker=1, processes=False, dashboard_address=None) as client:
        sliced = procrustes.protest(x, y, 999, distribution=True, client=client)
    assert sliced.to_dict() == procrustes.protest(x, y, 999, distribution=True).to_dict()
    assert bits(sliced.extended.statistics) == bits(procrustes.protest(x, y, 999, distribution=True).extended.statistics)


def test_row_numbers_quoted_numbers_and_decimal_commas_are_read_as_the_plain_file(source, tmp_path):
    """pandas' and R's files of tests/data/written (make.py, make.R there) hold the survey's values."""
    scipy_spatial = pytest.importorskip("scipy.spatial")
    written = source / "tests/data/written"
    ordination = procrustes.read_configuration(source / "examples/ordination.txt")
    survey = procrustes.read_configuration(source / "examples/survey.txt")
    _, _, disparity = scipy_spatial.procrustes(ordination.astype(float), survey.astype(float))
    for name, first in (("survey-pandas-site.csv", "0"), ("survey-pandas-quoted.csv", None),
                        ("survey-pandas-quoted-site.csv", "0"), ("survey-csv2.csv", "site1"),
                        ("survey-id.csv", "1")):
        values, rows, _ = procrustes.read_configuration(written / name, names=True)
        assert bits(values) == bits(survey), name
        assert (rows[0] if rows else None) == first, name
        fitted = procrustes.fit(ordination, written / name)
        assert fitted.m12 == pytest.approx(disparity, abs=1e-10), name
        assert exact_bits(fitted) == exact_bits(procrustes.fit(ordination, survey)), name
    told = procrustes.read_configuration(written / "survey-pandas-site.csv", row_names=False)
    assert told.shape == (12, 3) and list(told[:3, 0]) == [0, 1, 2]
    assert procrustes.read_configuration(written / "survey-csv2.csv", format="csv2", header=True).shape == (12, 2)
    (tmp_path / "dot.csv").write_text("x,y\n1,2\n.,3\n4,4\n")
    with pytest.raises(procrustes.InvalidInput, match=r'line 3, column 1: "\." is a missing value') as caught:
        procrustes.read_configuration(tmp_path / "dot.csv")
    assert caught.value.code == 106
