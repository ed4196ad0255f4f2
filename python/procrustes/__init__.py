"""Procrustes rotation and PROTEST with the bits of the procrustes program.

The fit of a target configuration onto a reference by a least-squares orthogonal
rotation, and PROTEST, its permutation test, computed by the program's own
library in 80-bit x87 arithmetic: the same inputs give the same bits on any
machine, at any thread count, in a local call or on a Dask cluster.

    import numpy as np, procrustes
    x = np.loadtxt("examples/ordination.txt")
    y = np.loadtxt("examples/survey.txt")
    result = procrustes.protest(x, y, permutations=999)
    print(result.m12, result.p_value)

Numbers. Every input is taken exactly into the 80-bit Extended of the analysis
(every double, every integer up to 2**64 and every numpy.longdouble is exact
there). Every output array and float is the Extended value converted to the
nearest double; ``result.extended`` holds the same values exactly, as
numpy.longdouble (80-bit on x86-64 Linux). A number that NumPy parses from text
and the same text read by the program can differ in the last bits:
``read_configuration`` reads a file as the program does.

Failures raise ``procrustes.Error`` (with ``code``, ``procedure`` and
``message``) or one of its subclasses; Ctrl-C stops a long call with
KeyboardInterrupt within about 0.1 s. The GIL is released while the library
computes, so calls from several Python threads run at once.
"""

import json
import math
import os
import types
import warnings as _warnings

import numpy as np

from . import _procrustes

__version__ = _procrustes.__version__

__all__ = [
    "fit",
    "protest",
    "protest_matrix",
    "read_configuration",
    "Result",
    "ScaledFitResult",
    "MatrixResult",
    "Error",
    "InvalidInput",
    "FileError",
    "DivisionByZero",
    "OutOfMemory",
    "FloatingPointOverflow",
    "InvalidOperation",
    "ConvergenceWarning",
]


# --- Exceptions ------------------------------------------------------------


class Error(Exception):
    """A failure of the analysis, as the console program reports it.

    Attributes:
        code: the program's exit status for it (106 invalid input, 200 division
            by zero, 205 floating-point overflow, ...; README.md, "Exit status").
        procedure: where it arose ("Standardize", "svdcmp", "ReadConfigurations",
            ...), the PLACE of the console's "Runtime error NNN at PLACE."
        message: the words of the program's standard-error line.
        warnings: the messages said before the failure (the non-convergence
            message before its error 207), also given as ConvergenceWarning.
    """

    def __init__(self, code, procedure, message, warnings=()):
        super().__init__(message)
        self.code = code
        self.procedure = procedure
        self.message = message
        self.warnings = list(warnings)

    # Dask sends a worker's exception back pickled: the fields, not args.
    def __reduce__(self):
        return (type(self), (self.code, self.procedure, self.message, self.warnings))

    def __str__(self):
        return f"{self.message} (error {self.code:03d} at {self.procedure})"


class InvalidInput(Error, ValueError):
    """Input that cannot be analysed: a bad shape, a value that is not a finite
    number, configurations that do not match, a file value that is not a number
    (code 106), or a configuration beyond the memory left (203)."""


class FileError(Error, OSError):
    """A file that cannot be read (codes 2, 3, 4, 5, 150-181, 162)."""


class DivisionByZero(Error, ZeroDivisionError):
    """Code 200: fewer than two observations, or a configuration with no variation."""


class OutOfMemory(Error, MemoryError):
    """Code 203: not enough memory for the analysis."""


class FloatingPointOverflow(Error, OverflowError):
    """Code 205: values beyond the arithmetic's range, or, rarely, a decomposition
    of a nearly rank-one cross-product among the permutations."""


class InvalidOperation(Error, ArithmeticError):
    """Code 207: an invalid floating-point operation, a singular value
    decomposition that did not converge in 60 iterations, or a rank-deficient
    cross-product (no more observations than dimensions, or a singular value
    of 0), for which no rotation is unique."""


class ConvergenceWarning(RuntimeWarning):
    """The singular value decomposition of a fit did not converge in 60
    iterations: given just before the InvalidOperation (207) that ends the
    analysis, as the console program writes it before its report."""


# The library's one code table, by the names of the exit table.
_CODE = _procrustes.error_codes()
_INVALID = _CODE["InvalidNumericFormat"]
_TOO_LARGE = _CODE["HeapOverflow"]

_KINDS = {
    "InvalidInput": InvalidInput,
    "FileError": FileError,
    "DivisionByZero": DivisionByZero,
    "OutOfMemory": OutOfMemory,
    "FloatingPointOverflow": FloatingPointOverflow,
    "InvalidOperation": InvalidOperation,
}


def _error_class(code, procedure):
    return _KINDS.get(_procrustes.error_kind(code, procedure), Error)


def _make_error(code, procedure, message, warnings=()):
    return _error_class(code, procedure)(code, procedure, message, warnings)


_procrustes._error_factory = _make_error


# --- Inputs ----------------------------------------------------------------



def _is_path(data):
    return isinstance(data, (str, bytes, os.PathLike))


def _read_file(path, format, header=None, row_names=None):
    # The path's own bytes, as the system takes them: a bytes path or a name that is not UTF-8 works.
    return _procrustes.read_data_file(os.fsencode(path), format, header, row_names)


def _names_of(index):
    """The labels of a pandas index, or None for 0, 1, 2, ... in order (the default)."""
    if type(index).__name__ == "RangeIndex":
        if index.start == 0 and index.step == 1:
            return None
    elif index.dtype.kind in "iu" and np.array_equal(index.to_numpy(), np.arange(len(index))):
        return None
    return [str(name) for name in index]


class _Input:
    """A configuration as the library takes it, and where it came from."""

    def __init__(self, values, rows=None, columns=None, file="", source=None):
        self.values, self.rows, self.columns, self.file, self.source = values, rows, columns, file, source


def _check_size(shape, role):
    # From the shape alone, so that a huge array is refused before it is copied.
    if len(shape) == 2 and (shape[0] > _MOST or shape[1] > _MOST):
        raise InvalidInput(
            _TOO_LARGE, "Input",
            f"the {role} has {shape[0]} rows of {shape[1]}: more than {_MOST} of either cannot be analysed",
        )


def _frame_values(frame, role, rows):
    """A DataFrame's values; pandas' nullable columns (Float64, Int64, ...) taken as their numbers."""
    if all(isinstance(dtype, np.dtype) and dtype.kind in "fiu" for dtype in frame.dtypes):
        return frame.to_numpy()
    values = np.empty(frame.shape, dtype=np.longdouble)
    for k in range(frame.shape[1]):
        column, name = frame.iloc[:, k], frame.columns[k]
        dtype = column.dtype
        numbers = getattr(dtype, "numpy_dtype", dtype)
        if not isinstance(numbers, np.dtype) or numbers.kind not in "fiub":
            raise InvalidInput(
                _INVALID, "Input", f'the {role} holds {dtype} values in its column "{name}", not real numbers'
            )
        missing = column.isna().to_numpy()
        if not isinstance(dtype, np.dtype) and missing.any():
            i = int(np.argmax(missing))
            row = f' ("{rows[i]}")' if rows else ""
            raise InvalidInput(
                _INVALID, "Input", f'the {role} has a missing value (<NA>) in its column "{name}" ({dtype}),'
                f" row {i + 1}{row}: every value must be a number"
            )
        # Every double and 64-bit integer is exact in the 80-bit format.
        values[:, k] = column.to_numpy(dtype=numbers)
    return values


def _viewable(values):
    """An array the library reads where it lies: float64 or longdouble, in the machine's byte order,
    aligned, its strides whole elements (C or Fortran order, or a slice of either)."""
    return (values.dtype in (np.dtype(np.float64), np.dtype(np.longdouble)) and values.flags.aligned
            and all(stride % values.itemsize == 0 for stride in values.strides))


def _held(values):
    """The array as the library takes it: itself when it can be read in place, else converted once."""
    if _viewable(values):
        return values
    # Every float up to 64 bits, bool and integer up to 32 bits is exact in a double; a 64-bit
    # integer and any longdouble in the 80-bit format.
    exact_in_double = values.dtype.kind in "fb" and values.itemsize <= 8 or values.dtype.kind in "iu" and values.itemsize <= 4
    return np.array(values, dtype=np.float64 if exact_in_double else np.longdouble, order="C")


def _configuration(data, role):
    """An _Input: the n x p array the library reads (float64 or longdouble), its names and its file."""
    if _is_path(data):
        source = _read_file(data, "detect")
        return _Input(source["values"], source["row_names"] or None, source["column_names"] or None,
                      source["file"], source)
    rows = columns = None
    if hasattr(data, "to_numpy") and hasattr(data, "index") and hasattr(data, "columns"):
        _check_size(data.shape, role)
        rows, columns = _names_of(data.index), _names_of(data.columns)
        data = _frame_values(data, role, rows)
    try:
        values = np.asarray(data)
    except (ValueError, TypeError) as failure:
        raise InvalidInput(_INVALID, "Input", f"the {role} is not an array of numbers: {failure}") from None
    if values.ndim != 2:
        hint = " (for one dimension, pass x.reshape(-1, 1))" if values.ndim == 1 else ""
        raise InvalidInput(
            _INVALID, "Input", f"the {role} has {values.ndim} dimensions, not the 2 of n rows by p columns{hint}"
        )
    if values.dtype.kind not in "fiub":
        raise InvalidInput(_INVALID, "Input", f"the {role} holds {values.dtype} values, not real numbers")
    if values.shape[0] == 0 or values.shape[1] == 0:
        raise InvalidInput(_INVALID, "Input", f"the {role} is empty ({values.shape[0]} x {values.shape[1]})")
    _check_size(values.shape, role)
    values = _held(values)
    _procrustes.check_finite(values, rows or [], f"the {role}")
    for names, what in ((rows, "row"), (columns, "column")):
        if names is not None and len(names) != values.shape[0 if what == "row" else 1]:
            raise InvalidInput(_INVALID, "Input", f"the {role} has the wrong number of {what} names")
    return _Input(values, rows, columns)


def _described(c, label=""):
    """What the library's MatchDataFiles reads of a configuration: a file's own record, or an array's
    names and the label its words give it."""
    if c.source is not None:
        return c.source
    return {"values": c.values, "row_names": c.rows or [], "column_names": c.columns or [], "file": label,
            "format": "detect", "row_lines": []}


def _pair(reference, target):
    """The two _Inputs of one analysis and the row names to carry."""
    x, y = _configuration(reference, "reference"), _configuration(target, "target")
    if x.values.shape != y.values.shape:
        raise InvalidInput(
            _INVALID,
            "Input",
            f"the reference is {x.values.shape[0]} x {x.values.shape[1]} but the target is"
            f" {y.values.shape[0]} x {y.values.shape[1]}: both must hold the same observations in the same dimensions",
        )
    return x, y, _procrustes.match_data_files(_described(x), _described(y)) or None


def _described_result(analysis, x, y, rows):
    """The library's result, told what the command line's document says of its inputs."""
    # The files' own bytes: a name that is not UTF-8 still reaches the document.
    analysis.describe(os.fsencode(x.file), os.fsencode(y.file), x.columns or [], y.columns or [], rows or [])
    return analysis


# The library's one table of the ranges of a request's counts.
_LIMITS = _procrustes.count_limits()


# The analysis holds at most this many rows and as many dimensions.
_MOST = _LIMITS["size"][1]


def _check_count(value, name, low=None, high=None):
    if low is None:
        low, high = _LIMITS[name]
    if isinstance(value, (bool, np.bool_)) or not isinstance(value, (int, np.integer)):
        raise TypeError(f"{name} must be an integer, not {type(value).__name__}")
    if not low <= value <= high:
        raise ValueError(f"{name} must be from {low} to {high}, not {value}")
    return int(value)


def _checked_text(label):
    """A label as the library's check reads it: Python's and pandas' missing objects as the mark NA."""
    if label is None:
        return "None"
    if type(label).__name__ in ("NAType", "NaTType"):
        return "NA"
    if isinstance(label, (float, complex, np.floating, np.complexfloating, np.datetime64, np.timedelta64)):
        return "NA" if label != label else str(label)
    if isinstance(label, bytes):
        return label.decode("utf-8", "replace")
    return str(label)


def _is_series(strata):
    return hasattr(strata, "index") and hasattr(strata, "to_numpy") and not hasattr(strata, "columns")


def _aligned(series, n, rows):
    """A Series' labels in the order of the rows: by the row names, or by 0 .. n - 1 when there are none."""
    keys = [str(k) for k in series.index]
    seen = set()
    for k in keys:
        if k in seen:
            raise InvalidInput(
                _INVALID, "Input", f'the strata Series has "{k}" twice in its index: one label a row is needed'
            )
        seen.add(k)
    wanted = rows if rows is not None else [str(k) for k in range(n)]
    rowset = set(wanted)
    if seen != rowset:
        what = "row names" if rows is not None else "rows 0 .. n - 1 (they have no row names)"
        stray = [k for k in keys if k not in rowset]
        lacking = [k for k in wanted if k not in seen]
        words = f'"{stray[0]}" in its index is no row' if stray else f'row "{lacking[0]}" has no label'
        raise InvalidInput(
            _INVALID, "Input", f"the strata Series' index does not match the configurations' {what}: {words}"
            " (pass strata.to_numpy() to take the labels in the order given)"
        )
    at = dict(zip(keys, series.to_numpy(dtype=object)))
    return np.array([at[k] for k in wanted], dtype=object)


def _strata(strata, n, rows=None, checked=True):
    """One text label per observation, as the library takes them; [] for none.

    rows: the configurations' row names, to which a pandas Series is aligned by its index.
    checked=False leaves the check of the labels to the call (the plots, in their words)."""
    if strata is None:
        return []
    if _is_series(strata):
        labels = _aligned(strata, n, rows)
    else:
        labels = np.asarray(strata.to_numpy(dtype=object) if hasattr(strata, "to_numpy") else strata, dtype=object)
    if labels.ndim != 1:
        raise InvalidInput(
            _INVALID, "Input", f"strata must be one-dimensional, one label per observation, not of shape {labels.shape}"
        )
    texts = [_checked_text(label) for label in labels]
    if not checked:
        return texts
    _procrustes.check_strata(texts, n, rows or [])
    return [str(label) for label in labels]


def _options(permutations, seed, threads):
    """(arrangements N, seed, threads) as the library takes them."""
    shuffles = _check_count(permutations, "permutations")
    seed = 0 if seed is None else _check_count(seed, "seed")
    threads = 0 if threads is None else _check_count(threads, "threads")
    return _procrustes.arrangements_of(shuffles), seed, threads


# --- Results ---------------------------------------------------------------


def _nearest_double(values):
    # The C cast of the x87 store: round to nearest, ties to even.
    out = np.asarray(values, dtype=np.float64)
    if out.ndim:
        out.setflags(write=False)
        return out
    return float(out)


def _exact(value):
    if value is None:
        return None
    if value.ndim == 0:
        return value[()]
    value.setflags(write=False)
    return value


class _Exact:
    """The results as the analysis holds them, numpy.longdouble: every bit."""

    _fields = (
        "rotation",
        "reference",
        "rotated",
        "residuals",
        "observation_residuals",
        "statistics",
        "r",
        "rss",
        "m12",
        "p_value",
        "rmse",
        "residual_quantiles",
    )

    def __init__(self, analysis):
        for field in self._fields:
            setattr(self, field, _exact(getattr(analysis, field)))
        # The name of earlier releases for r.
        self.S = self.r

    def __repr__(self):
        return f"<exact results: r={self.r!r}, rss={self.rss!r}, m12={self.m12!r}, p_value={self.p_value!r}>"


class Result:
    """The fit and, when one ran, the test.

    Arrays (float64, each the Extended value converted to the nearest double):
        rotation: H, p x p; rotated = standardised target @ H.
        reference: the reference centred and scaled to a total sum of squares of 1, n x p.
        rotated: the target standardised the same way and turned by H, n x p.
        residuals: |reference - rotated| per element, n x p.
        observation_residuals: the distance of each observation, n.
        statistics: when asked (distribution=True), the residual sum of squares
            of every arrangement of the test, the observed one first; else None.
    Floats: r (the Procrustes correlation, the sum of the singular values; S
    is the same value under its earlier name), rss = 2 (1 - r), m12 = 1 - r**2, p_value
    ((as_good + 1) / (permutations + 1), the fraction rounded once to a double,
    so 1 / 1000 is 0.001; NaN when no test ran). The analysis itself, its
    results text and extended.p_value hold the probability as Real48 (40 bits).
    vegan's summary of the same fit (its protest()): rmse = sqrt(m12 / n) and
    residual_quantiles (Min, 1Q, Median, 3Q, Max of the distances between the
    reference and the target turned and scaled by r, as R's quantile()).
    Integers: as_good (shuffles that fit at least as well as the observed
    arrangement), permutations (the shuffles, as asked), seed, turned (with
    rotation_only: the singular value, from 1, whose sign was turned; 0 for none).
    Also: rotation_only, tested, row_names (or None), warnings (the console
    messages the run gave), extended (every figure exactly, as
    numpy.longdouble), results_text(), to_dict() and plot().
    """

    def __init__(self, analysis):
        # The library's own result: the figures, the results text and the JSON document come from it.
        self._analysis = analysis
        self.extended = _Exact(analysis)
        for field in _Exact._fields:
            value = getattr(self.extended, field)
            setattr(self, field, None if value is None else _nearest_double(value))
        self.S = self.r
        self.n, self.p = analysis.n, analysis.p
        self.as_good = int(analysis.as_good)
        arrangements = int(analysis.arrangements)
        self.permutations = _procrustes.permutations_of(arrangements)
        self.tested = arrangements > 0
        # The fraction itself, rounded once: the analysis's own figure is Real48, 40 bits.
        self.p_value = float(analysis.p_fraction)
        self.seed = int(analysis.seed)
        self.rotation_only = bool(analysis.rotation_only)
        self.turned = int(analysis.turned)
        self.warnings = list(analysis.warnings)
        self.row_names = analysis.row_names or None

    def results_text(self):
        """The results file of the console program for this analysis, byte for
        byte (CR LF line ends); its probability line counts N = permutations + 1
        arrangements, as the console's dialogue does."""
        return self._analysis.results_text.decode("latin-1")

    def plot(self, kind=1, *, ax=None, choices=(0, 1), labels=None):
        """A picture of the fit or the test, drawn with matplotlib (imported only here); returns
        the matplotlib Figure (the one ax belongs to, when given an Axes to draw in).

        kind=1: the superimposition, as vegan's plot.procrustes draws it: the reference's points
            (open) and the rotated target's (filled) in two dimensions (choices, from 0), an
            arrow from each rotated target point to its reference point, and the target's own
            axes turned into the reference's frame (numbered from 1). labels: write the row names
            (or numbers) beside the reference's points; by default when there are row names and
            at most 50 observations.
        kind=2: the residual of each observation (observation_residuals) as a bar, the median
            solid and the quartiles dashed, as vegan's kind = 2.
        kind=3: the permutation distribution: a histogram of statistics (protest(...,
            distribution=True)), the observed statistic marked and P written.
        """
        from . import _plot

        return _plot.plot(self, kind, ax, choices, labels)

    def to_dict(self):
        """The command line's JSON document of this analysis (its --json), as a
        dict: every figure as the shortest decimal that reads back to the same
        Extended (json.loads then takes it to the nearest double), the inputs,
        the row names and the warnings."""
        return json.loads(self._analysis.json())

    def __repr__(self):
        test = (
            f", p_value={self.p_value:.4g} ({self.as_good} of {self.permutations} shuffles as good, seed {self.seed})"
            if self.tested
            else ", no test"
        )
        fit = ", rotation only" if self.rotation_only else ""
        return f"<procrustes.Result n={self.n} p={self.p}{fit}: m12={self.m12:.6g}, rss={self.rss:.6g}, r={self.r:.6g}{test}>"


# --- The calls -------------------------------------------------------------



def _warn(messages, where=""):
    """One ConvergenceWarning a distinct message, counted, as the library tells them; where: which pair."""
    for words in _procrustes.distinct_warnings(list(messages)):
        _warnings.warn(ConvergenceWarning(where + words), stacklevel=3)


def _analyze(x, y, arrangements, seed, threads, distribution, rotation_only, strata, design=None):
    return _procrustes.analyze(x, y, arrangements, seed, threads, distribution, rotation_only, strata,
                               design=design or {})


def _choice(value, name, choices):
    if not isinstance(value, str) or value not in choices:
        raise InvalidInput(_INVALID, "Input", f"{name} must be one of {', '.join(repr(c) for c in choices)}, not {value!r}")
    return value


def _design(within, grid, mirror, plots, plots_type, complete, n, rows):
    """The design as the library takes it, or None for the plain test."""
    _choice(within, "within", ("free", "series", "grid", "none"))
    _choice(plots_type, "plots_type", ("free", "series", "none"))
    if within == "free" and plots is None and not complete:
        if grid is not None or mirror:
            raise InvalidInput(_INVALID, "Input", "grid and mirror are for within='grid' or within='series'")
        return None
    if grid is not None:
        try:
            rows_, columns = (int(g) for g in grid)
            if (rows_, columns) != tuple(grid) or rows_ < 1 or columns < 1:
                raise ValueError
        except (TypeError, ValueError):
            raise InvalidInput(_INVALID, "Input", f"grid must be (nrow, ncol), two whole numbers of 1 or more, not {grid!r}") from None
        grid = (rows_, columns)
    if (within == "grid") != (grid is not None):
        raise InvalidInput(_INVALID, "Input", "within='grid' needs grid=(nrow, ncol)" if grid is None
                     else "grid is the shape of within='grid'; give within='grid' too")
    if mirror and within not in ("series", "grid"):
        raise InvalidInput(_INVALID, "Input", "mirror reverses a series or a grid; give within='series' or 'grid'")
    if within == "none" and plots is None:
        raise InvalidInput(_INVALID, "Input", "within='none' keeps the rows in place: give plots to move")
    labels = None if plots is None else _strata(plots, n, rows, checked=False)
    return {"within": within, "grid": grid, "mirror": bool(mirror), "plots": labels,
            "plots_type": plots_type, "complete": bool(complete)}


_TARGET_FIT_FIELDS = (
    "rotation",
    "reference",
    "rotated",
    "residuals",
    "translation",
    "reference_mean",
    "target_mean",
    "scale",
    "singular_value_sum",
    "ss",
    "rmse",
    "residual_quantiles",
)


class ScaledFitResult:
    """The non-symmetric fit (vegan's procrustes(X, Y, scale, symmetric=FALSE)).

    Arrays and floats (float64, each the Extended value converted to the nearest double):
        rotation: H, p x p, from the same decomposition as the symmetric fit.
        scale: c = singular_value_sum / (sum of squares of the centred target); 1 with scale=False.
        translation: mean(reference) - c * mean(target) @ H, p.
        reference: the centred reference, n x p (vegan's X).
        rotated: c * centred target @ H, n x p, in the centred reference's frame (vegan's Yrot).
        residuals: the distance of each observation, n (vegan's residuals()).
        ss: the Procrustes sum of squares; rmse = sqrt(ss / n);
        residual_quantiles: Min, 1Q, Median, 3Q, Max of the residuals, as R's quantile().
        reference_mean, target_mean: the column means.
    Also n, p, scaled, row_names (or None), warnings, extended (every figure
    exactly, numpy.longdouble), transform(new), to_dict() and plot().
    """

    def __init__(self, raw, reference_columns=None):
        self._raw = raw
        # The placed rows are in the reference's frame, so its columns name them, as in R.
        self._reference_columns = reference_columns
        self.extended = types.SimpleNamespace()
        for field in _TARGET_FIT_FIELDS:
            value = _exact(getattr(raw, field))
            setattr(self.extended, field, value)
            setattr(self, field, _nearest_double(value))
        self.n, self.p, self.scaled = raw.n, raw.p, bool(raw.scaled)
        self.warnings = list(raw.warnings)
        self.row_names = raw.row_names or None

    def transform(self, new):
        """vegan's predict(fit, newdata): rows of the target's kind (an array-like
        of p columns, a DataFrame or a data file's path) carried into the
        reference's frame, c * new @ H + translation, by the library. float64,
        m x p; a DataFrame gives a DataFrame with its index."""
        rows = _configuration(new, "configuration of new rows")
        placed = _nearest_double(self._raw.transform(rows.values))
        if hasattr(new, "index") and hasattr(new, "columns"):
            import pandas as pd

            return pd.DataFrame(np.array(placed), index=new.index, columns=self._reference_columns)
        return placed

    def plot(self, kind=1, *, ax=None, choices=(0, 1), labels=None):
        """Result.plot's kind=1 (reference and rotated, with the arrows and the turned axes) and
        kind=2 (the residuals), as vegan's plot.procrustes draws the non-symmetric fit."""
        from . import _plot

        return _plot.plot(self, kind, ax, choices, labels)

    def to_dict(self, results=True):
        """The command line's document of this fit (--json; with results=False,
        --save-fit's, which --apply reads), as a dict."""
        return json.loads(self._raw.json(bool(results)))

    def to_json(self, results=False):
        """The fit document as text, every number the shortest decimal that reads
        back to the same Extended: what --save-fit writes and --apply reads."""
        return self._raw.json(bool(results))

    def __repr__(self):
        kind = "scaled" if self.scaled else "not scaled"
        return (f"<procrustes.ScaledFitResult n={self.n} p={self.p} ({kind}): scale={self.scale:.6g},"
                f" ss={self.ss:.6g}, rmse={self.rmse:.6g}>")


def _fit_target(reference, target, scale):
    x, y, rows = _pair(reference, target)
    try:
        raw = _procrustes.fit_target(x.values, y.values, bool(scale))
    except Error as failure:
        _warn(failure.warnings)
        raise
    _warn(raw.warnings)
    raw.describe(os.fsencode(x.file), os.fsencode(y.file), x.columns or [], y.columns or [], rows or [])
    return ScaledFitResult(raw, x.columns or None)


def fit(reference, target, *, rotation_only=False, symmetric=True, scale=True):
    """The Procrustes fit of target onto reference, without a test.

    symmetric=False: vegan's procrustes(X, Y, scale=scale): both centred, not
        scaled, the target turned, dilated (scale=True) and translated onto the
        reference; returns a ScaledFitResult, whose transform(new) is vegan's
        predict(). rotation_only is for the symmetric fit alone.

    reference, target: 2-D array-likes of the same shape, n observations by p
    dimensions (NumPy arrays of any real dtype, numpy.longdouble taken exactly,
    nested lists, pandas DataFrames), or paths of data files (str, bytes or
    os.PathLike), read as read_configuration reads them. A DataFrame's index
    gives row names, unless it is 0, 1, ..., n - 1 in order (the default);
    nullable columns (Float64, Int64) are taken as their numbers, and a
    missing value is refused naming its column. When both name their rows,
    the names must be the same, in the same order.
    rotation_only: H the best proper rotation (det H = +1), never a reflection
        (README.md, "Rotation only", defines it step by step).

    Returns a Result; its p_value is NaN and results_text() shows NAN for the
    probability, as the console program does with 0 permutations.
    """
    if not symmetric:
        if rotation_only:
            raise ValueError("rotation_only is for the symmetric fit; the non-symmetric fit turns as vegan's does")
        return _fit_target(reference, target, scale)
    if not scale:
        raise ValueError("scale=False is for the non-symmetric fit (symmetric=False): the symmetric fit scales both")
    x, y, rows = _pair(reference, target)
    try:
        raw = _analyze(x.values, y.values, 0, 0, 0, False, bool(rotation_only), [])
    except Error as failure:
        _warn(failure.warnings)
        raise
    _warn(raw.warnings)
    return Result(_described_result(raw, x, y, rows))


def protest(
    reference,
    target,
    permutations=999,
    *,
    seed=None,
    threads=None,
    strata=None,
    rotation_only=False,
    distribution=False,
    client=None,
    arrangements_per_task=None,
    within="free",
    grid=None,
    mirror=False,
    plots=None,
    plots_type="free",
    complete=False,
):
    """The Procrustes fit of target onto reference and PROTEST, its permutation test.

    reference, target: 2-D array-likes of the same shape, n observations by p
    dimensions (NumPy arrays of any real dtype, numpy.longdouble taken exactly,
    nested lists, pandas DataFrames, whose index gives row names), or paths of
    data files, read as read_configuration reads them (see fit).
    permutations: the number of shuffles of the target's rows, as SciPy's
        permutation_test counts n_resamples. The test scores permutations + 1
        arrangements, the observed one included, so
        p_value = (as_good + 1) / (permutations + 1), SciPy's and vegan's
        formula; results_text() shows that N = permutations + 1, the count the
        console's dialogue asks for (999 here is the dialogue's 1000). 0 scores
        the observed arrangement alone (p_value 1); fit() runs no test.
    seed: the random source's first state, 0 to 2**32 - 1; None is 0, the
        console program's, whose results file results_text() then equals.
    threads: the most cores the call may use; None for every core. The result
        does not depend on it.
    strata: one label per observation (any values, compared as text): each
        shuffle exchanges rows only within their stratum, as vegan's
        how(blocks = ...) does. None: the plain test. A missing label (None,
        NaN, pandas' NA, "", "NA", "nan", ...) is refused. A pandas Series is
        taken by its index: the row names of the configurations (or 0 .. n - 1
        when they have none), in any order; another index is refused.
    rotation_only: H the best proper rotation (det H = +1), in the fit and in
        every arrangement of the test.
    distribution: also keep the statistic (the residual sum of squares) of every
        arrangement, the observed one first, in result.statistics.
    client: a dask.distributed.Client: the test's arrangements are split into
        slices, arrangements_per_task a task (by default about four tasks a
        worker), each worker drawing its slice from where the random source
        stands after the arrangements before it; the count, the probability
        and every other figure are the bits of the call without a client.
        Each configuration is sent to the cluster once, as a task whose value
        every slice reads, and fetched once by each worker that runs slices.

    within, grid, mirror, plots, plots_type, complete: a permutation design
        as permute's how() gives one, within the whole set or each stratum:
        within "free" (every order), "series" (cyclic shifts), "grid" (toroidal
        shifts of a grid=(nrow, ncol) filled column by column) or "none" (rows
        kept in place, with plots); mirror: series and grids may be reversed;
        plots: one plot label per observation (taken as strata are), plots of
        one size moved as units, plots_type "free", "series" or "none". A
        design other than free is enumerated whenever it has no more
        arrangements than asked (complete=True: always), and permutations is
        then its count less the observed one. Not with a client.

    Returns a Result. Raises Error (or a subclass) for a failure of the
    analysis, KeyboardInterrupt for Ctrl-C.
    """
    arrangements, seed, threads = _options(permutations, seed, threads)
    x, y, rows = _pair(reference, target)
    labels = _strata(strata, x.values.shape[0], rows)
    design = _design(within, grid, mirror, plots, plots_type, complete, x.values.shape[0], rows)
    options = (arrangements, seed, threads, bool(distribution), bool(rotation_only), labels)
    if design is not None and client is not None:
        raise InvalidInput(_INVALID, "Input", "a permutation design runs on one machine: leave out client")
    try:
        if client is not None:
            raw = _protest_on(client, x.values, y.values, *options, arrangements_per_task)
        else:
            raw = _analyze(x.values, y.values, *options, design)
    except Error as failure:
        # What the failed call said before it failed, as a result's warnings are said.
        _warn(failure.warnings)
        raise
    _warn(raw.warnings)
    return Result(_described_result(raw, x, y, rows))


def read_configuration(path, *, format="detect", names=False, header=None, row_names=None):
    """A configuration file read by the program's own reader.

    Returns an n x p numpy.longdouble array holding every value exactly as the
    console program reads it (NumPy's own parsing can differ in the last bits),
    so that protest(read_configuration(a), read_configuration(b), N - 1) gives
    the results file of the dialogue run on the same files with N permutations.
    The file holds one observation per line: values separated by blanks (the
    dialogue's files), or CSV or TSV as R's write.csv/write.table and pandas'
    to_csv write them, with a header line and a first column of row names
    found and left out. format: "detect" (from the first line), "csv",
    "csv2" (semicolons and decimal commas, R's write.csv2), "tsv" or "blank".
    header and row_names: None to find them from the file, True or False to
    say (row_names=True: the first field of every row is its name).
    path: a str, bytes (os.fsdecode's) or os.PathLike.
    names=True returns (values, row_names, column_names), each list None when
    the file has none.

    fit and protest also take the path itself, which keeps the file's name
    and names for to_dict().
    """
    source = _read_file(path, format, header, row_names)
    values = source["values"]
    if names:
        return values, source["row_names"] or None, source["column_names"] or None
    return values


# --- Dask ------------------------------------------------------------------


def _tasks_for(client, items, per_task, name):
    """How many items a task takes: as asked, or about four tasks a worker."""
    if per_task is None:
        workers = max(1, len(client.scheduler_info().get("workers", {})))
        return max(1, math.ceil(items / (4 * workers)))
    return _check_count(per_task, name, 1, 2**31 - 1)


def _gather_in_order(client, futures):
    """Every task's value in order; the first failure in that order is raised,
    the one a run on one machine would meet first."""
    import distributed

    distributed.wait(futures)
    for future in futures:
        if future.status == "error":
            raise future.exception()
    return client.gather(futures)


def _slice_task(*arguments):
    # A function of this module: Dask pickles it by name, which a compiled one does not allow.
    return _procrustes.analyze_slice(*arguments)


def _task_value(value):
    # A configuration as a task's own value.
    return value


def _sent_once(client, *values):
    """Each value as a task of its own, whose future the test's tasks take: sent to the scheduler
    once and fetched once by each worker that needs it, however many tasks read it there. The
    scheduler keeps the task, so when the worker holding its value dies it runs again elsewhere,
    where a value scattered to that worker would be lost with it."""
    with _warnings.catch_warnings():
        # distributed's advice to scatter a large argument: here the one task holds it on purpose.
        _warnings.filterwarnings("ignore", message="Large object of size", category=UserWarning)
        return [client.submit(_task_value, value, pure=False) for value in values]


def _protest_on(client, x, y, arrangements, seed, threads, distribution, rotation_only, strata, per_task):
    # The fit here, as the call without a client makes it: its failures first.
    fit = _analyze(x, y, 0, seed, threads, False, rotation_only, strata)
    options = (arrangements, seed, threads, distribution, rotation_only, strata)
    size = _tasks_for(client, _procrustes.permutations_of(arrangements), per_task, "arrangements_per_task")
    plan = _procrustes.plan_slices(arrangements, size)
    if plan:
        held_x, held_y, held_strata = _sent_once(client, x, y, strata)
        futures = [client.submit(_slice_task, held_x, held_y, arrangements, seed, threads, distribution,
                                 rotation_only, held_strata, first, last, pure=False) for first, last in plan]
        slices = _gather_in_order(client, futures)
    else:
        slices = []
    return _procrustes.combine_slices(x, y, *options, fit, slices)


# --- Many pairs ------------------------------------------------------------


class MatrixResult:
    """PROTEST for every pair of K configurations, the i-th the reference of pair (i, j), i < j.

    names: the K names. pairs: one record (a dict) per pair in the order
    (0, 1), (0, 2), ..., (1, 2), ...: reference, target (names), m12, r, rss,
    p_value, p_holm, p_bh (the p-value adjusted over the pairs by Holm's
    step-down and by Benjamini and Hochberg's step-up method, as R's p.adjust
    gives them), as_good; each float the nearest double of the library's value,
    but p_value, which is (as_good + 1) / (permutations + 1) rounded once, as
    protest gives it, and p_holm and p_bh, the library's adjustments of those.
    m12 and p_value: K x K symmetric float64 arrays (0 and NaN on the
    diagonal). extended: the figures of each pair as the analysis holds them
    (the probabilities Real48, as the command line's table gives them), as
    numpy.longdouble, in the order of pairs. permutations, seed as asked;
    warnings. to_frame(): the pairs as a pandas DataFrame (pandas needed).
    """

    _figures = ("r", "rss", "m12", "p_value", "p_holm", "p_bh")

    def __init__(self, names, raw, permutations, seed):
        self.names = list(names)
        self.permutations = permutations
        self.seed = seed
        k = len(self.names)
        pairs = raw["pairs"]
        # "S": the name of earlier releases for r.
        self.extended = [{f: p[f][()] for f in self._figures} | {"S": p["r"][()], "as_good": int(p["as_good"])}
                         for p in pairs]
        self.m12 = _nearest_double(raw["m12"])
        self.p_value = np.full((k, k), np.nan)
        self.pairs = []
        self.warnings = []
        for p, e in zip(pairs, self.extended):
            i, j = p["reference"], p["target"]
            record = {"reference": self.names[i], "target": self.names[j]}
            record |= {f: float(e[f]) for f in self._figures}
            record |= {"p_value": p["p_fraction"], "p_holm": p["p_holm_fraction"], "p_bh": p["p_bh_fraction"]}
            record["as_good"] = e["as_good"]
            self.pairs.append(record)
            self.p_value[i, j] = self.p_value[j, i] = record["p_value"]
            self.warnings += list(p["warnings"])
        self.p_value.setflags(write=False)

    def to_frame(self):
        """The pair records as a pandas DataFrame, one row a pair."""
        import pandas

        return pandas.DataFrame.from_records(self.pairs)

    def __repr__(self):
        return (f"<procrustes.MatrixResult: {len(self.names)} configurations, {len(self.pairs)} pairs,"
                f" {self.permutations} permutations each>")


def protest_matrix(
    configurations,
    permutations=999,
    *,
    seed=None,
    threads=None,
    strata=None,
    rotation_only=False,
    client=None,
    pairs_per_task=None,
):
    """PROTEST for every pair of several configurations of the same observations.

    configurations: a sequence of 2-D array-likes of one shape (as protest
        takes them), or a dict from names to them. Those that name their rows
        must name them alike, as the first that names them does; a pandas
        Series of strata is taken by those names.
    permutations, seed, threads, strata, rotation_only: as for protest, the
        same for every pair, so that each pair's figures are the bits of
        protest on that pair alone.
    client: None for this machine, where the library runs small tests side by
        side, one a core, and large ones one after another on every core; a
        dask.distributed.Client to run the pairs as tasks on its workers,
        pairs_per_task pairs a task (by default about four tasks a worker),
        each test on its worker's cores (threads a test, when given). A task
        whose worker dies is run again by Dask elsewhere. The figures are the
        same bits either way.

    Returns a MatrixResult.
    """
    arrangements, seed, threads = _options(permutations, seed, threads)
    if isinstance(configurations, dict):
        names, configurations = [str(k) for k in configurations], list(configurations.values())
    else:
        configurations = list(configurations)
        names = [str(k) for k in range(len(configurations))]
    if len(configurations) < 2:
        raise InvalidInput(_INVALID, "Input", f"{len(configurations)} configuration(s): a pair needs two")
    inputs = [_configuration(c, f"configuration {name}") for name, c in zip(names, configurations)]
    converted = [c.values for c in inputs]
    for name, c in zip(names[1:], converted[1:]):
        if c.shape != converted[0].shape:
            raise InvalidInput(
                _INVALID,
                "Input",
                f"configuration {name} is {c.shape[0]} x {c.shape[1]} but configuration {names[0]} is"
                f" {converted[0].shape[0]} x {converted[0].shape[1]}: all must hold the same observations"
                " in the same dimensions",
            )
    rows = _rows_of_all(names, inputs)
    labels = _strata(strata, converted[0].shape[0], rows)
    try:
        if client is None:
            raw = _procrustes.analyze_pairs(converted, arrangements, seed, threads, bool(rotation_only), labels)
        else:
            raw = _pairs_on(client, converted, arrangements, seed, threads, bool(rotation_only), labels,
                            pairs_per_task)
    except Error as failure:
        _warn(failure.warnings)
        raise
    for p in raw["pairs"]:
        _warn(p["warnings"], f"the pair {names[p['reference']]}, {names[p['target']]}: ")
    return MatrixResult(names, raw, _procrustes.permutations_of(arrangements), seed)


def _rows_of_all(names, inputs):
    """The row names to carry: each configuration matched by the library with the first that names its rows."""
    first = 0
    for k in range(1, len(inputs)):
        _procrustes.match_data_files(_described(inputs[first], f"configuration {names[first]}"),
                                     _described(inputs[k], f"configuration {names[k]}"))
        if inputs[first].rows is None and inputs[k].rows is not None:
            first = k
    return inputs[first].rows


def _pairs_task(group, configurations, arrangements, seed, threads, rotation_only, strata):
    """One task: the lone analyses of some pairs; configurations maps index to array."""
    return [_procrustes.analyze_pair(configurations[i], configurations[j], i, j, arrangements, seed, threads,
                                     rotation_only, strata) for i, j in group]


def _pairs_on(client, converted, arrangements, seed, threads, rotation_only, strata, per_task):
    count = len(converted)
    size = _tasks_for(client, count * (count - 1) // 2, per_task, "pairs_per_task")
    *held, held_strata = _sent_once(client, *converted, strata)
    futures = []
    for group in _procrustes.plan_pairs(count, size):
        used = sorted({i for pair in group for i in pair})
        futures.append(client.submit(_pairs_task, group, {i: held[i] for i in used}, arrangements, seed,
                                     threads, rotation_only, held_strata, pure=False))
    return _procrustes.combine_pairs(count, [f for part in _gather_in_order(client, futures) for f in part])
