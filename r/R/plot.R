# plot(): the superimposition (kind = 1), the residual of each observation (kind = 2) and the
# permutation distribution (kind = 3), in base graphics.

plot.procrustes_fit <- function(x, kind = 1, choices = c(1, 2), labels = rownames(x$X),
                                ar.col = "blue", cex = 0.7, legend = TRUE, main, xlab, ylab,
                                ...) {
  n <- nrow(x$X)
  p <- ncol(x$X)
  # Without row names, numbers; in one dimension the axis already shows them.
  if (is.null(labels)) labels <- if (p == 1) FALSE else as.character(seq_len(n))
  if (kind == 2) {
    if (missing(main)) main <- "Procrustes residuals"
    res <- x$residuals
    plot(seq_len(n), res, type = "h", main = main,
         xlab = if (missing(xlab)) "Observation" else xlab,
         ylab = if (missing(ylab)) "Procrustes residual" else ylab, ...)
    # Median solid, quartiles dashed, as vegan draws them.
    abline(h = stats::quantile(res, c(0.25, 0.5, 0.75), names = FALSE), lty = c(2, 1, 2),
           col = "red")
    return(invisible(list(residuals = res)))
  }
  if (kind == 3) {
    if (!inherits(x, "procrustes_test"))
      stop("kind = 3 draws the permutation distribution: x must come from procrustes_test",
           call. = FALSE)
    drawn <- list(procrustes_permustats(x), ...)
    if (!missing(main)) drawn$main <- main
    if (!missing(xlab)) drawn$xlab <- xlab
    return(do.call(hist, drawn))
  }
  if (kind != 1)
    stop("kind must be 1 (the superimposition), 2 (the residuals) or 3 (the permutation distribution)")
  if (missing(main)) main <- "Procrustes superimposition"
  if (p == 1) {
    # One dimension: each observation at its number, the arrow along the one axis.
    at <- seq_len(n)
    heads <- cbind(at, x$X[, 1])
    tails <- cbind(at, x$Yrot[, 1])
    plot(range(at), range(heads[, 2], tails[, 2]), type = "n", main = main,
         xlab = if (missing(xlab)) "Observation" else xlab,
         ylab = if (missing(ylab)) "Dimension 1" else ylab, ...)
    abline(h = 0, lty = 2, col = "grey60")
  } else {
    if (length(choices) != 2 || any(!choices %in% seq_len(p)))
      stop(sprintf("choices must name two of the %d dimensions", p))
    heads <- x$X[, choices, drop = FALSE]
    tails <- x$Yrot[, choices, drop = FALSE]
    plot(range(heads[, 1], tails[, 1]), range(heads[, 2], tails[, 2]), type = "n", asp = 1,
         main = main, xlab = if (missing(xlab)) paste("Dimension", choices[1]) else xlab,
         ylab = if (missing(ylab)) paste("Dimension", choices[2]) else ylab, ...)
    abline(h = 0, v = 0, lty = 2, col = "grey60")
    # The target's own axes in the reference's frame: axis k turns into row k
    # of the rotation, seen in the plane of the two dimensions shown.
    reach <- max(abs(c(heads, tails)))
    axis_names <- rownames(x$rotation)
    if (is.null(axis_names)) axis_names <- as.character(seq_len(p))
    for (k in seq_len(p)) {
      d <- x$rotation[k, choices] * reach
      if (max(abs(d)) < 1e-6 * reach) next
      segments(-d[1], -d[2], d[1], d[2], col = "grey40")
      text(d[1], d[2], axis_names[k], col = "grey40", pos = 3, cex = cex, xpd = TRUE)
    }
  }
  # From the rotated target to the reference: the arrow is the residual.
  ow <- options(warn = -1)  # arrows() warns of zero-length arrows, which are perfect fits
  arrows(tails[, 1], tails[, 2], heads[, 1], heads[, 2], col = ar.col, length = 0.05)
  options(ow)
  points(heads, pch = 1)
  points(tails, pch = 19, cex = cex)
  if (!isFALSE(labels)) text(heads, labels = labels, pos = 3, cex = cex, xpd = TRUE)
  # Between the title and the frame, where it hides no point.
  if (isTRUE(legend))
    graphics::legend("bottom", c("reference", "rotated target"), pch = c(1, 19), bty = "n",
                     cex = cex, horiz = TRUE, inset = c(0, 1), xpd = TRUE)
  invisible(list(heads = heads, points = tails))
}

# vegan's plot.procrustes draws the non-symmetric fit alike: its X (centred) and Yrot.
plot.procrustes_scaled_fit <- plot.procrustes_fit
