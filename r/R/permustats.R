# The test's permutation statistics as vegan's permustats() holds them, and their pictures.

# The statistic is the residual sum of squares of the standardised fit: a smaller one is a
# better fit, so an arrangement counts as good as the observed one when its statistic is at
# most the observed one's (alternative "less"). Every figure is the library's.
procrustes_permustats <- function(x) {
  if (!inherits(x, "procrustes_test"))
    stop("x must come from procrustes_test", call. = FALSE)
  if (is.null(x$t))
    stop(paste("the test kept no statistic of its arrangements:",
               "run procrustes_test(..., distribution = TRUE)"), call. = FALSE)
  structure(
    list(statistic = c(rss = x$rss), permutations = x$t, alternative = "less",
         signif = x$signif, as_good = x$as_good),
    class = "procrustes_permustats"
  )
}

print.procrustes_permustats <- function(x, digits = max(3, getOption("digits") - 3), ...) {
  cat(sprintf(paste0("\nResidual sum of squares %s, %d permutations; %s of them as small",
                     " or smaller, P = %s\n\n"),
              formatC(x$statistic, digits = digits), length(x$permutations),
              format(x$as_good, scientific = FALSE), format.pval(x$signif, digits = digits)))
  invisible(x)
}

# As vegan's density.permustats: the kernel density of the permutations' statistics, the
# observed one among them unless observed = FALSE.
density.procrustes_permustats <- function(x, observed = TRUE, ...) {
  values <- if (observed) c(x$statistic, x$permutations) else x$permutations
  out <- stats::density(unname(values), ...)
  out$call <- match.call()
  out$call[[1]] <- as.name("density")
  out
}

# A histogram of the statistics, the observed one marked in red and P in the title.
hist.procrustes_permustats <- function(x, observed = TRUE, breaks = "Sturges", main, xlab,
                                       col = "grey85", border = "grey40", ...) {
  values <- unname(if (observed) c(x$statistic, x$permutations) else x$permutations)
  if (missing(main))
    main <- sprintf("P = %s (%s of %d permutations as good)", format(x$signif, digits = 4),
                    format(x$as_good, scientific = FALSE), length(x$permutations))
  if (missing(xlab)) xlab <- "Residual sum of squares"
  observed_value <- unname(x$statistic)
  # The observed value within the frame, however far it lies from the others.
  shown <- hist(values, breaks = breaks, plot = FALSE)
  plot(shown, main = main, xlab = xlab, ylab = "Arrangements", col = col, border = border,
       xlim = range(shown$breaks, observed_value), ...)
  abline(v = observed_value, col = "red", lwd = 2)
  text(observed_value, max(shown$counts), sprintf("observed %s", format(observed_value, digits = 4)),
       col = "red", pos = 4, cex = 0.8, xpd = TRUE)
  invisible(shown)
}

# As vegan's qqnorm.permustats: the statistics against normal quantiles, the observed one among
# them and marked by a line unless observed = FALSE.
qqnorm.procrustes_permustats <- function(y, observed = TRUE, ...) {
  values <- unname(if (observed) c(y$statistic, y$permutations) else y$permutations)
  q <- stats::qqnorm(values, ...)
  if (observed) abline(h = unname(y$statistic), ...)
  invisible(q)
}

# As vegan's boxplot.permustats: the permutations' statistics less the observed one, so that 0
# is where the observed fit lies.
boxplot.procrustes_permustats <- function(x, names = "rss", ...) {
  graphics::boxplot(x$permutations - unname(x$statistic), names = names, ...)
}
