# Permutation designs: the library's arguments from procrustes_test's, or from a how() object.

one_of <- function(x, choices, what) {
  if (!is.character(x) || length(x) != 1 || !(x %in% choices))
    stop(sprintf("%s must be one of %s", what, paste(sprintf("\"%s\"", choices), collapse = ", ")),
         call. = FALSE)
  x
}

# The list the binding reads: within, plots_type, mirror, complete, grid, plots.
design_of <- function(within, grid, mirror, plots, plots_type, complete) {
  one_of(within, c("free", "series", "grid", "none"), "within")
  one_of(plots_type, c("free", "series", "none"), "plots_type")
  true_or_false(mirror, "mirror")
  true_or_false(complete, "complete")
  if (!is.null(grid)) {
    if (!is.numeric(grid) || length(grid) != 2 || anyNA(grid) || any(grid != round(grid)) ||
        any(grid < 1))
      stop("grid must be two whole numbers, c(nrow, ncol), each 1 or more", call. = FALSE)
  }
  if ((within == "grid") != !is.null(grid))
    stop(if (is.null(grid)) "within = \"grid\" needs grid = c(nrow, ncol)"
         else "grid is the shape of within = \"grid\"; give within = \"grid\" too", call. = FALSE)
  if (mirror && !(within %in% c("series", "grid")))
    stop("mirror reverses a series or a grid; give within = \"series\" or \"grid\"", call. = FALSE)
  if (within == "none" && is.null(plots))
    stop("within = \"none\" keeps the rows in place: give plots to move", call. = FALSE)
  plot_labels <- if (is.null(plots)) character(0) else {
    if (is.data.frame(plots) && ncol(plots) == 1) plots <- plots[[1]]
    if (!is.atomic(plots) || length(dim(plots)) > 1)
      stop("plots must be a vector or a factor, one label per observation", call. = FALSE)
    if (anyNA(plots)) stop("plots must not hold NA: every observation needs its plot",
                           call. = FALSE)
    as.character(plots)
  }
  list(within = within, plots_type = plots_type, mirror = mirror, complete = complete,
       grid = if (is.null(grid)) integer(0) else as.integer(grid), plots = plot_labels)
}

# What of a how() object the library runs: its count, blocks, within and plots.
from_how <- function(h) {
  if (!requireNamespace("permute", quietly = TRUE))
    stop("a how() object needs the package permute", call. = FALSE)
  within <- permute::getWithin(h)
  plots <- permute::getPlots(h)
  if (isTRUE(within$constant))
    stop("how(within = Within(constant = TRUE)) is not supported", call. = FALSE)
  if (isTRUE(plots$mirror))
    stop("how(plots = Plots(mirror = TRUE)) is not supported", call. = FALSE)
  if (identical(plots$type, "grid"))
    stop("how(plots = Plots(type = \"grid\")) is not supported", call. = FALSE)
  strata_p <- permute::getStrata(h, which = "plots")
  list(permutations = permute::getNperm(h),
       strata = permute::getStrata(h, which = "blocks"),
       within = within$type,
       grid = if (identical(within$type, "grid")) c(within$nrow, within$ncol),
       mirror = isTRUE(within$mirror),
       plots = strata_p,
       # permute's plots stay in place unless their type says otherwise.
       plots_type = if (is.null(strata_p)) "free" else plots$type,
       complete = isTRUE(permute::getComplete(h)))
}
