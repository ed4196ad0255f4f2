# The fit as vegan's own protest object, for vegan's methods.

# Each field is the program's figure where vegan has one with the same meaning;
# no number is computed here (see ?as_vegan_protest for what differs).
as_vegan_protest <- function(x) {
  if (!inherits(x, "procrustes_fit")) stop("x must come from procrustes_fit or procrustes_test")
  p <- ncol(x$X)
  structure(
    list(Yrot = x$Yrot, X = x$X, ss = x$ss, rotation = x$rotation,
         translation = matrix(0, 1, p), scale = x$scale,
         xmean = stats::setNames(numeric(p), colnames(x$X)),
         symmetric = TRUE, call = x$call, t0 = x$t0,
         signif = if (is.null(x$signif)) NA_real_ else x$signif,
         permutations = if (is.null(x$permutations)) 0L else x$permutations),
    class = c("protest", "procrustes")
  )
}
