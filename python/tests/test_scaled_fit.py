"""The non-symmetric fit, its transform and the summary figures, against numpy's SVD and, where R
and vegan are installed, against vegan's procrustes() and predict() run at test time."""

import json
import pickle
import shutil
import subprocess

import numpy as np
import pandas as pd
import pytest

import procrustes
from conftest import BINARY, SOURCE, uniform_configuration


def vegan_fit(x, y, scale=True):
    """vegan's procrustes(X, Y, scale) written out with numpy: an SVD, not the library's svdcmp."""
    xm, ym = x.mean(axis=0), y.mean(axis=0)
    xc, yc = x - xm, y - ym
    u, d, vt = np.linalg.svd(xc.T @ yc)
    h = vt.T @ u.T
    c = d.sum() / (yc**2).sum() if scale else 1.0
    yrot = c * yc @ h
    residuals = np.sqrt(((xc - yrot) ** 2).sum(axis=1))
    ss = (xc**2).sum() + c * c * (yc**2).sum() - 2 * c * d.sum()
    return {"rotation": h, "scale": c, "translation": xm - c * ym @ h, "reference": xc, "rotated": yrot,
            "residuals": residuals, "ss": ss, "rmse": np.sqrt(ss / len(x)),
            "residual_quantiles": np.quantile(residuals, [0, 0.25, 0.5, 0.75, 1])}


def assert_close(mine, theirs, what):
    # Relative to the figure's size as a whole: an element near 0 of a rotation has no digits of its own.
    mine, theirs = np.asarray(mine, dtype=float), np.asarray(theirs, dtype=float)
    assert mine.shape == theirs.shape, what
    assert np.max(np.abs(mine - theirs)) <= 1e-10 * max(np.max(np.abs(theirs)), 1e-300), what


def cases():
    rng = np.random.default_rng(7)
    x = uniform_configuration(30, 3, 31)
    q = np.linalg.qr(rng.normal(size=(3, 3)))[0]
    return [
        ("unrelated 15 x 2, far from the origin", uniform_configuration(15, 2, 32) + [40, -25],
         uniform_configuration(15, 2, 33) - [7, 3]),
        ("turned, shrunk, shifted and noisy 30 x 3", x, 0.4 * x @ q + [5, -2, 9] + rng.normal(scale=0.3, size=x.shape)),
        ("one dimension", uniform_configuration(9, 1, 34), uniform_configuration(9, 1, 35)),
    ]


@pytest.mark.parametrize("scale", [True, False])
@pytest.mark.parametrize("name,x,y", cases(), ids=[c[0] for c in cases()])
def test_fit_and_transform_agree_with_an_svd_in_double(name, x, y, scale):
    fit = procrustes.fit(x, y, symmetric=False, scale=scale)
    expected = vegan_fit(x, y, scale)
    for field, value in expected.items():
        assert_close(getattr(fit, field), value, field)
    assert fit.scaled is scale and (scale or fit.scale == 1.0)
    new = uniform_configuration(4, x.shape[1], 36) * 3 + 1
    assert_close(fit.transform(new), expected["scale"] * new @ expected["rotation"] + expected["translation"], "transform")
    # The fitted rows themselves land on the target's fitted coordinates in the reference's own frame.
    assert_close(fit.transform(y), expected["rotated"] + x.mean(axis=0), "transform of the target")


def test_an_exact_copy_is_recovered_and_a_frame_keeps_its_index():
    x = uniform_configuration(12, 2, 40)
    angle = 0.6
    turn = np.array([[np.cos(angle), np.sin(angle)], [-np.sin(angle), np.cos(angle)]])
    y = pd.DataFrame(2.5 * x @ turn + [3.0, -1.0], index=[f"s{i}" for i in range(12)], columns=["a", "b"])
    fit = procrustes.fit(pd.DataFrame(x, index=y.index, columns=["PC1", "PC2"]), y, symmetric=False)
    assert fit.scale == pytest.approx(1 / 2.5, rel=1e-12)
    assert fit.ss == pytest.approx(0, abs=1e-9)
    assert np.max(fit.residuals) < 1e-9
    placed = fit.transform(y)
    assert list(placed.index) == list(y.index)
    # Placed in the reference's frame: its columns name them, as R's predict names them.
    assert list(placed.columns) == ["PC1", "PC2"]
    np.testing.assert_allclose(placed.to_numpy(), x, atol=1e-9)
    document = fit.to_dict()
    assert document["document"] == "fit" and document["inputs"]["row_names"] == list(y.index)
    assert document["fit"]["scale"] == float(fit.scale)
    assert document["summary"]["rmse"] == float(fit.rmse)
    assert "results" not in json.loads(fit.to_json())
    # A pickle (Dask, multiprocessing) keeps every bit, and the fit still applies.
    copy = pickle.loads(pickle.dumps(fit))
    assert copy.to_json(results=True) == fit.to_json(results=True)
    assert copy.row_names == fit.row_names
    np.testing.assert_array_equal(copy.transform(y), placed.to_numpy())


def test_the_symmetric_summary_is_vegans_of_protest():
    x, y = uniform_configuration(20, 3, 41), uniform_configuration(20, 3, 42)
    result = procrustes.fit(x, y)
    # protest's fit: both standardised, the target turned and scaled by r.
    xs, ys = (x - x.mean(0)), (y - y.mean(0))
    xs, ys = xs / np.sqrt((xs**2).sum()), ys / np.sqrt((ys**2).sum())
    expected = vegan_fit(xs, ys)
    assert_close(result.rmse, np.sqrt((1 - expected["scale"] ** 2) / 20), "rmse")
    assert_close(result.residual_quantiles, expected["residual_quantiles"], "quantiles")
    results = result.to_dict()["results"]
    assert results["rmse"] == float(result.rmse)
    assert [results["residual_quantiles"][k] for k in ("min", "q1", "median", "q3", "max")] == \
        [float(v) for v in result.residual_quantiles]


def test_refusals():
    x = uniform_configuration(10, 2, 43)
    fit = procrustes.fit(x, x[::-1], symmetric=False)
    with pytest.raises(procrustes.InvalidInput, match="3 values a row, but the fit turns 2"):
        fit.transform(np.ones((2, 3)))
    with pytest.raises(procrustes.InvalidInput, match="the configuration of new rows holds nan in row 1, column 2: not a finite number"):
        fit.transform(np.array([[1.0, np.nan]]))
    with pytest.raises(procrustes.DivisionByZero, match="no variation"):
        procrustes.fit(x, np.ones((10, 2)), symmetric=False)
    with pytest.raises(ValueError, match="rotation_only"):
        procrustes.fit(x, x, symmetric=False, rotation_only=True)
    with pytest.raises(ValueError, match="scale=False"):
        procrustes.fit(x, x, scale=False)


@pytest.mark.skipif(shutil.which("Rscript") is None, reason="R is not installed")
def test_vegan_run_now_gives_the_same_figures(tmp_path):
    probe = subprocess.run(["Rscript", "-e", "library(vegan)"], capture_output=True)
    if probe.returncode != 0:
        pytest.skip("vegan is not installed in R")
    x = uniform_configuration(18, 3, 44) + [2, -4, 1]
    y = uniform_configuration(18, 3, 45) * 0.3 - 1
    new = uniform_configuration(5, 3, 46)
    for name, values in (("x", x), ("y", y), ("new", new)):
        np.savetxt(tmp_path / f"{name}.txt", values, fmt="%.6f")
    script = """
suppressPackageStartupMessages(library(vegan))
x <- as.matrix(read.table("x.txt")); y <- as.matrix(read.table("y.txt")); new <- as.matrix(read.table("new.txt"))
p <- procrustes(x, y)
out <- list(rotation = p$rotation, scale = p$scale, translation = p$translation, rotated = p$Yrot,
            residuals = residuals(p), ss = p$ss, rmse = summary(p)$rmse,
            residual_quantiles = unname(quantile(residuals(p))), predicted = predict(p, new))
for (k in names(out)) cat(k, format(as.vector(out[[k]]), digits = 17), "\\n")
"""
    run = subprocess.run(["Rscript", "-e", script], cwd=tmp_path, capture_output=True, text=True, timeout=120)
    assert run.returncode == 0, run.stderr
    vegan = {line.split()[0]: np.array(line.split()[1:], dtype=float) for line in run.stdout.splitlines() if line.strip()}
    fit = procrustes.fit(np.loadtxt(tmp_path / "x.txt"), np.loadtxt(tmp_path / "y.txt"), symmetric=False)
    for field in ("scale", "translation", "residuals", "ss", "rmse", "residual_quantiles"):
        assert_close(np.ravel(getattr(fit, field)), vegan[field], field)
    # R gives matrices by columns.
    assert_close(np.ravel(fit.rotation, order="F"), vegan["rotation"], "rotation")
    assert_close(np.ravel(fit.rotated, order="F"), vegan["rotated"], "rotated")
    assert_close(np.ravel(fit.transform(np.loadtxt(tmp_path / "new.txt")), order="F"), vegan["predicted"], "predict")


def test_the_command_lines_saved_fit_is_this_fit_to_the_last_digit(tmp_path):
    x, y = SOURCE / "examples" / "ordination.txt", SOURCE / "examples" / "survey.txt"
    run = subprocess.run([BINARY, "--asymmetric", "--no-scale", "--save-fit", "-", str(x), str(y)],
                         capture_output=True, timeout=60)
    assert run.returncode == 0, run.stderr
    fit = procrustes.fit(str(x), str(y), symmetric=False, scale=False)
    assert fit.to_json().encode() == run.stdout
    new = uniform_configuration(3, 2, 47)
    np.savetxt(tmp_path / "new.txt", new, fmt="%.6f")
    (tmp_path / "fit.json").write_bytes(run.stdout)
    applied = subprocess.run([BINARY, "--apply", str(tmp_path / "fit.json"), str(tmp_path / "new.txt")],
                             capture_output=True, timeout=60)
    assert applied.returncode == 0, applied.stderr
    lines = applied.stdout.decode().splitlines()
    assert lines[0] == '"V1","V2"'
    placed = np.array([[float(v) for v in line.split(",")] for line in lines[1:]])
    # The shortest decimals of the library's Extended figures: a double reader lands within an
    # ulp of their nearest doubles (the command line's test reads them back with strtold, bit for bit).
    np.testing.assert_array_max_ulp(placed, fit.transform(np.loadtxt(tmp_path / "new.txt")), maxulp=1)
