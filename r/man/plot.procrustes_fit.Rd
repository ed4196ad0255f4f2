\name{plot.procrustes_fit}
\alias{plot.procrustes_fit}
\alias{plot.procrustes_scaled_fit}
\title{Plot a Procrustes Fit}
\description{
The superimposition of the rotated target on the reference (\code{kind = 1}), the residual
of each observation (\code{kind = 2}), or the permutation distribution of a test
(\code{kind = 3}), in base graphics.
}
\usage{
\method{plot}{procrustes_fit}(x, kind = 1, choices = c(1, 2), labels = rownames(x$X),
     ar.col = "blue", cex = 0.7, legend = TRUE, main, xlab, ylab, ...)
\method{plot}{procrustes_scaled_fit}(x, kind = 1, choices = c(1, 2), labels = rownames(x$X),
     ar.col = "blue", cex = 0.7, legend = TRUE, main, xlab, ylab, ...)
}
\arguments{
  \item{x}{a result of \code{\link{procrustes_fit}} (the non-symmetric fit too, drawn with
    its centred \code{X} and \code{Yrot}) or \code{\link{procrustes_test}}.}
  \item{kind}{1 for the superimposition, 2 for the residuals, 3 for the distribution of a
    \code{\link{procrustes_test}} run with \code{distribution = TRUE}.}
  \item{choices}{the two dimensions shown by \code{kind = 1}, when there are two or more.}
  \item{labels}{the labels of the reference points: the row names by default, the observation
    numbers when there are none (none in one dimension, where the axis shows the numbers);
    \code{FALSE} for none.}
  \item{ar.col}{the colour of the arrows.}
  \item{cex}{the size of the filled points, the labels and the legend.}
  \item{legend}{\code{FALSE} leaves out the legend of \code{kind = 1}, drawn between the
    title and the frame.}
  \item{main, xlab, ylab}{titles; each has a default.}
  \item{...}{passed to \code{plot()} for the frame.}
}
\details{
\code{kind = 1} draws the standardised reference (open circles) and the rotated target
\code{Yrot}, scaled by \eqn{S} as vegan draws it (filled), on one scale, with an arrow from each rotated point to its reference point: long
arrows are the observations that fit badly. The grey lines are the target's own axes as the
rotation turned them, each labelled by its name or number (an axis that the rotation turned
out of the plane shown is short). With one dimension the observations are placed at their
numbers and the arrows run along the one axis.

\code{kind = 2} draws the residual of each observation as a bar, with the median (solid) and
the quartiles (dashed), as vegan's \code{plot.procrustes} does.

\code{kind = 3} is \code{hist} of \code{\link{procrustes_permustats}(x)}: a histogram of the
statistic of every arrangement, the observed one marked and P written.

Returns, invisibly, the coordinates drawn (\code{kind = 3}: the histogram).
}
\seealso{\code{\link{procrustes_test}}}
\examples{
fit <- procrustes_example()
plot(fit)
plot(fit, kind = 2)
}
\keyword{hplot}
