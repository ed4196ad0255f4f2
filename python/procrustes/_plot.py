"""Result.plot: the pictures of a fit and its test, drawn with matplotlib from the library's figures."""

import numpy as np

KINDS = {1: "the superimposition", 2: "the residual of each observation", 3: "the permutation distribution"}

# Row names are written beside the points up to this many observations, unless asked.
LABELLED = 50
# Up to this many observations the marks have their full size.
SPARSE = 200


def _matplotlib():
    """pyplot, imported only when a picture is asked for: the analysis does not need it."""
    try:
        import matplotlib.pyplot as pyplot
    except ImportError as failure:
        raise ImportError(
            "Result.plot draws with matplotlib, which is not installed"
            " (Debian: apt-get install python3-matplotlib; or pip install matplotlib)"
        ) from failure
    return pyplot


def _axes(ax):
    if ax is not None:
        return ax
    return _matplotlib().figure().add_subplot()


def plot(result, kind, ax, choices, labels):
    if isinstance(kind, bool) or kind not in KINDS:
        raise ValueError(f"kind must be 1 ({KINDS[1]}), 2 ({KINDS[2]}) or 3 ({KINDS[3]}), not {kind!r}")
    if kind == 3 and getattr(result, "statistics", None) is None:
        raise ValueError("plot(kind=3) draws the statistic of every arrangement: run protest(..., distribution=True)")
    ax = _axes(ax)
    (_superimposition, _residuals, _distribution)[kind - 1](result, ax, choices, labels)
    return ax.figure


def _superimposition(result, ax, choices, labels):
    """Both configurations, an arrow from each rotated target point to its reference point, the
    target's own axes turned into the reference's frame, as vegan's plot.procrustes draws them."""
    n, p = result.n, result.p
    if p == 1:
        # One dimension: each observation at its number, the arrow along the one axis.
        at = np.arange(1, n + 1, dtype=float)
        heads = np.column_stack([at, result.reference[:, 0]])
        tails = np.column_stack([at, result.rotated[:, 0]])
        ax.set_xlabel("Observation")
        ax.set_ylabel("Dimension 1")
        ax.axhline(0, linestyle="--", color="0.6", linewidth=0.8)
    else:
        choices = tuple(choices)
        if len(choices) != 2 or any(isinstance(c, bool) or c not in range(p) for c in choices):
            raise ValueError(f"choices must be two of the dimensions 0 to {p - 1}, not {choices!r}")
        heads = result.reference[:, choices]
        tails = result.rotated[:, choices]
        ax.set_xlabel(f"Dimension {choices[0] + 1}")
        ax.set_ylabel(f"Dimension {choices[1] + 1}")
        ax.set_aspect("equal", adjustable="datalim")
        ax.axhline(0, linestyle="--", color="0.6", linewidth=0.8)
        ax.axvline(0, linestyle="--", color="0.6", linewidth=0.8)
        # Target axis k turns into row k of H; seen in the plane shown, drawn to the points' reach.
        reach = float(np.max(np.abs(np.concatenate([heads, tails])))) or 1.0
        for k in range(p):
            d = result.rotation[k, list(choices)] * reach
            if np.max(np.abs(d)) < 1e-6 * reach:
                continue
            ax.plot([-d[0], d[0]], [-d[1], d[1]], color="0.35", linewidth=0.8, gid=f"target axis {k + 1}")
            ax.annotate(str(k + 1), (d[0], d[1]), color="0.35", fontsize="small", ha="center", va="bottom")
    # Smaller and lighter marks as the points crowd, so that a large fit still shows its shape.
    size = min(1.0, (SPARSE / n) ** 0.5)
    alpha = 1.0 if n <= SPARSE else max(0.2, size ** 0.5)
    ax.quiver(tails[:, 0], tails[:, 1], heads[:, 0] - tails[:, 0], heads[:, 1] - tails[:, 1], angles="xy",
              scale_units="xy", scale=1, color="tab:blue", width=0.003 * max(size, 0.3), alpha=alpha, gid="arrows")
    ax.scatter(heads[:, 0], heads[:, 1], facecolors="none", edgecolors="black", s=24 * size,
               linewidths=max(0.3, size), alpha=alpha, label="reference", gid="reference")
    ax.scatter(tails[:, 0], tails[:, 1], color="black", s=10 * size, alpha=alpha, label="rotated target",
               gid="rotated target")
    names = result.row_names
    if labels is None:
        labels = names is not None and n <= LABELLED
    if labels:
        for k, (x, y) in enumerate(heads):
            ax.annotate(names[k] if names else str(k + 1), (x, y), fontsize="x-small", xytext=(0, 3),
                        textcoords="offset points", ha="center", va="bottom")
    ax.legend(loc="best", fontsize="small", frameon=False, markerscale=1 / size)
    figure = f"m12 = {result.m12:.4g}" if hasattr(result, "m12") else f"ss = {result.ss:.4g}"
    ax.set_title(f"Procrustes superimposition ({figure})")


def _residuals(result, ax, choices, labels):
    """The residual of each observation as a bar, the median solid and the quartiles dashed, as
    vegan's plot.procrustes(kind = 2) draws them; the quartiles are the library's."""
    if hasattr(result, "observation_residuals"):
        res, quartiles = result.observation_residuals, result._analysis.residual_quartiles
    else:  # the non-symmetric fit: its residuals are one a row, their quantiles the library's
        res, quartiles = result.residuals, result.residual_quantiles
    at = np.arange(1, result.n + 1)
    ax.vlines(at, 0, res, color="black", linewidth=1, gid="bars")
    quartiles = np.asarray(quartiles, dtype=float)
    for q, style, name in ((quartiles[1], "--", "lower quartile"), (quartiles[2], "-", "median"),
                           (quartiles[3], "--", "upper quartile")):
        ax.axhline(q, linestyle=style, color="tab:red", linewidth=1, gid=name)
    ax.set_xlim(0.5, result.n + 0.5)
    ax.set_ylim(bottom=0)
    ax.set_xlabel("Observation")
    ax.set_ylabel("Procrustes residual")
    ax.set_title(f"Procrustes residuals (median {quartiles[2]:.4g})")


def _distribution(result, ax, choices, labels):
    """A histogram of the statistic (the residual sum of squares) of every arrangement, the
    observed one marked; P is the shuffles as good as it, the observed one counted, over all."""
    statistics = result.statistics
    ax.hist(statistics, bins="sturges", color="0.8", edgecolor="0.4", gid="arrangements")
    ax.axvline(result.rss, color="tab:red", linewidth=1.5, gid="observed")
    ax.annotate(f"observed {result.rss:.4g}", (result.rss, 1), xycoords=("data", "axes fraction"),
                xytext=(4, -4), textcoords="offset points", ha="left", va="top", color="tab:red",
                fontsize="small")
    ax.set_xlabel("Residual sum of squares")
    ax.set_ylabel("Arrangements")
    ax.set_title(f"P = {result.p_value:.4g} ({result.as_good} of {result.permutations} shuffles as good)")
