# print, summary, residuals, fitted and coef, as vegan's procrustes objects have them.

# One figure a line, the values in one column.
figure_line <- function(label, value) cat(sprintf("%-37s %s\n", label, value))

print.procrustes_fit <- function(x, digits = max(3, getOption("digits") - 3), ...) {
  cat("\nCall:\n", paste(deparse(x$call), collapse = "\n"), "\n\n", sep = "")
  figure_line("Procrustes sum of squares (m12):", formatC(x$ss, digits = digits))
  figure_line("Correlation in a symmetric rotation:", formatC(x$t0, digits = digits))
  figure_line("Residual sum of squares:", formatC(x$rss, digits = digits))
  tested <- inherits(x, "procrustes_test")
  if (tested) figure_line("Significance:", format.pval(x$signif))
  if (isTRUE(x$rotation_only)) {
    cat("\nRotation only: ")
    cat(if (x$turned > 0) sprintf("a reflection fitted better; turned at singular value %d.\n",
                                  x$turned)
        else "the best fit is a rotation.\n")
  }
  if (tested) {
    within <- if (is.null(x$strata)) "" else
      sprintf(" within %d strata", length(unique(x$strata)))
    cat(sprintf("\nBased on %d permutations (%d arrangements with the observed one)%s, seed %s.\n",
                x$permutations, x$permutations + 1L, within, format(x$seed, scientific = FALSE)))
  }
  cat("\n")
  invisible(x)
}

summary.procrustes_fit <- function(object, ...) {
  structure(
    list(call = object$call, n = nrow(object$X), p = ncol(object$X), ss = object$ss,
         rss = object$rss, t0 = object$t0, signif = object$signif,
         permutations = object$permutations, seed = object$seed,
         residuals = object$residuals,
         # vegan's summary of a protest object prints these of the same residuals.
         quantiles = structure(stats::quantile(object$residuals, names = FALSE),
                               names = c("Min", "1Q", "Median", "3Q", "Max")),
         rotation = object$rotation),
    class = "summary.procrustes_fit"
  )
}

print.summary.procrustes_fit <- function(x, digits = max(3, getOption("digits") - 3), ...) {
  cat("\nCall:\n", paste(deparse(x$call), collapse = "\n"), "\n", sep = "")
  cat(sprintf("\nNumber of objects: %d    Number of dimensions: %d\n\n", x$n, x$p))
  figure_line("Procrustes sum of squares (m12):", formatC(x$ss, digits = digits))
  figure_line("Correlation in a symmetric rotation:", formatC(x$t0, digits = digits))
  figure_line("Residual sum of squares:", formatC(x$rss, digits = digits))
  if (!is.null(x$signif))
    figure_line("Significance:", sprintf("%s (%d permutations, seed %s)", format.pval(x$signif),
                                         x$permutations, format(x$seed, scientific = FALSE)))
  cat("\nQuantiles of Procrustes residuals:\n")
  print(x$quantiles, digits = digits, ...)
  cat("\nRotation matrix:\n")
  print(x$rotation, digits = digits, ...)
  cat("\n")
  invisible(x)
}

residuals.procrustes_fit <- function(object, ...) object$residuals

fitted.procrustes_fit <- function(object, ...) object$Yrot

coef.procrustes_fit <- function(object, ...) object$rotation
