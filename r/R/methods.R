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
         residuals = object$residuals, rmse = object$rmse,
         # vegan's summary of a protest object prints these of the same residuals.
         quantiles = object$quantiles,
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
  figure_line("Root mean squared error:", formatC(x$rmse, digits = digits))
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

# The non-symmetric fit's methods, laid out as vegan's for its procrustes objects.

print.procrustes_scaled_fit <- function(x, digits = max(3, getOption("digits") - 3), ...) {
  cat("\nCall:\n", paste(deparse(x$call), collapse = "\n"), "\n\n", sep = "")
  cat("Procrustes sum of squares:\n")
  cat(formatC(x$ss, digits = digits), "\n\n")
  invisible(x)
}

summary.procrustes_scaled_fit <- function(object, digits = getOption("digits"), ...) {
  structure(
    list(call = object$call, ss = object$ss, resid = object$residuals, n = nrow(object$Yrot),
         k = ncol(object$Yrot), rmse = object$rmse, quantiles = object$quantiles,
         rotation = object$rotation, translation = object$translation, scale = object$scale,
         digits = digits),
    class = "summary.procrustes_scaled_fit"
  )
}

print.summary.procrustes_scaled_fit <- function(x, digits = x$digits, ...) {
  cat("\nCall:\n", paste(deparse(x$call), collapse = "\n"), "\n", sep = "")
  cat("\nNumber of objects:", x$n, "   Number of dimensions:", x$k, "\n")
  cat("\nProcrustes sum of squares:  \n", formatC(x$ss, digits = digits), "\n")
  cat("Procrustes root mean squared error: \n", formatC(x$rmse, digits = digits), "\n")
  cat("Quantiles of Procrustes errors:\n")
  print(x$quantiles, digits = digits, ...)
  cat("\nRotation matrix:\n")
  print(x$rotation, digits = digits, ...)
  cat("\nTranslation of averages:\n")
  print(x$translation, digits = digits, ...)
  cat("\nScaling of target:\n")
  print(x$scale, digits = digits, ...)
  cat("\n")
  invisible(x)
}

residuals.procrustes_scaled_fit <- function(object, ...) object$residuals

# vegan's fitted(): the target in X's frame, or (truemean = FALSE) in the centred X's.
fitted.procrustes_scaled_fit <- function(object, truemean = TRUE, ...) {
  if (truemean) object$fitted else object$Yrot
}

coef.procrustes_scaled_fit <- function(object, ...) object$rotation

# vegan's predict.procrustes: new rows of Y's kind carried into X's frame by the library.
predict.procrustes_scaled_fit <- function(object, newdata, truemean = TRUE, ...) {
  if (missing(newdata)) return(fitted(object, truemean = truemean))
  if (!isTRUE(truemean))
    stop("predict with newdata gives X's own frame (truemean = TRUE) only", call. = FALSE)
  call <- match.call()
  rows <- as_configuration(newdata, "newdata", call)
  answer <- .apply_fit(object$document, rows)
  if (!is.null(answer$error)) stop(procrustes_error(answer$error, call))
  dimnames(answer$values) <- list(rownames(rows), colnames(object$X))
  answer$values
}
