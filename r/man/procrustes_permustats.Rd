\name{procrustes_permustats}
\alias{procrustes_permustats}
\alias{print.procrustes_permustats}
\alias{density.procrustes_permustats}
\alias{hist.procrustes_permustats}
\alias{qqnorm.procrustes_permustats}
\alias{boxplot.procrustes_permustats}
\title{The Permutation Statistics of a Test}
\description{
The statistic of every arrangement of a test run with \code{distribution = TRUE}, as vegan's
\code{permustats} holds them, with a kernel density and a histogram of them.
}
\usage{
procrustes_permustats(x)
\method{print}{procrustes_permustats}(x, digits = max(3, getOption("digits") - 3), ...)
\method{density}{procrustes_permustats}(x, observed = TRUE, ...)
\method{hist}{procrustes_permustats}(x, observed = TRUE, breaks = "Sturges", main, xlab,
     col = "grey85", border = "grey40", ...)
\method{qqnorm}{procrustes_permustats}(y, observed = TRUE, ...)
\method{boxplot}{procrustes_permustats}(x, names = "rss", ...)
}
\arguments{
  \item{x, y}{a result of \code{\link{procrustes_test}} with \code{distribution = TRUE}, or, for the
    methods, of \code{procrustes_permustats}.}
  \item{digits}{significant digits printed.}
  \item{observed}{include the observed statistic among the permutations' ones.}
  \item{breaks, col, border}{as for \code{\link[graphics]{hist}}.}
  \item{names}{the label of the box.}
  \item{main, xlab}{titles; by default P with the count of permutations as good, and the
    statistic's name.}
  \item{...}{passed to \code{\link[stats]{density}}, \code{\link[stats]{qqnorm}},
    \code{\link[graphics]{boxplot}}, or \code{plot} of the histogram.}
}
\details{
The statistic is the residual sum of squares of the standardised fit (\code{rss}): a smaller one
is a better fit, so an arrangement is as good as the observed one when its statistic is at most
the observed one's (\code{alternative = "less"}; vegan's \code{permustats} of a \code{protest}
holds the correlation instead, where larger is better). Every figure is the library's: the
statistics, the count \code{as_good} and the probability \code{signif}.

\code{density} is vegan's \code{density.permustats} of these statistics. \code{hist} draws the
histogram, the observed statistic as a red line and P in the title, and returns the
\code{histogram} object invisibly; \code{plot(x, kind = 3)} of the test draws the same.
\code{qqnorm} and \code{boxplot} are vegan's: the statistics against normal quantiles (the
observed one marked), and the box of the permutations' statistics less the observed one.
}
\value{
\code{procrustes_permustats}: a list of class \code{procrustes_permustats} with
\code{statistic} (the observed one, named \code{rss}), \code{permutations} (one a shuffle, in
the order drawn), \code{alternative}, \code{signif} and \code{as_good}.
}
\seealso{\code{\link{procrustes_test}}, \code{\link{plot.procrustes_fit}}}
\examples{
X <- matrix(c(0, 1, 2, 3, 4, 0, 1, 0, 2, 1), 5)
test <- procrustes_test(X, X + c(0.1, -0.2, 0.05, 0.3, -0.1), permutations = 99,
                        distribution = TRUE)
stats <- procrustes_permustats(test)
stats
hist(stats)
plot(density(stats))
qqnorm(stats)
boxplot(stats)
}
\keyword{hplot}
