\name{procrustes_matrix}
\alias{procrustes_matrix}
\alias{print.procrustes_matrix}
\title{Procrustes Tests of Every Pair of Configurations}
\description{
Fits and tests every pair of a list of configurations of the same observations, and gives
the table of all pairs with adjusted probabilities and the matrix of m12.
}
\usage{
procrustes_matrix(configurations, permutations = 999, seed = NULL, threads = NULL,
                  strata = NULL, rotation_only = FALSE)
}
\arguments{
  \item{configurations}{a list of two or more configurations (matrices or data frames), each
    with the same observations in the same order. Its names label them; without names they
    are numbered. Row names are matched as in \code{\link{procrustes_test}}: each
    configuration with the first that names its rows, as the command line's \code{--matrix}
    does.}
  \item{permutations, seed, threads, strata, rotation_only}{as in
    \code{\link{procrustes_test}}, for every pair.}
}
\details{
Each pair \eqn{i < j} is fitted and tested once, with the \eqn{i}-th configuration as the
reference and the same seed and options: every pair's figures are the bits of
\code{procrustes_test} on that pair alone. The program's library runs the pairs in one call,
small tests side by side (one pair to a core), large ones one after another on every core.
The probabilities are adjusted over all pairs by Holm's step-down method, which holds the
family-wise error rate, and by Benjamini and Hochberg's step-up method, which holds the false
discovery rate; the library computes both as R's \code{p.adjust} defines them, from the
probabilities of the table.
}
\value{
A list of class \code{procrustes_matrix} with
  \item{table}{a data frame with one row per pair: \code{reference}, \code{target},
    \code{m12}, \code{r} (the Procrustes correlation), \code{rss}, \code{p} (the probability of
    the test, the fraction \code{signif} of \code{\link{procrustes_test}}), \code{p_holm} and \code{p_bh} (the adjusted probabilities).}
  \item{m12}{the symmetric matrix of m12, with 0 on the diagonal; \code{as.dist(x$m12)} gives
    a distance object for clustering or ordination.}
  \item{permutations, seed}{as given.}
  \item{call}{the call.}
A failure in any pair is a \code{procrustes_error}, that of the first failing pair in the
order of the table; its message does not say which pair it was.
}
\seealso{\code{\link{procrustes_test}}, \code{\link[stats]{p.adjust}}}
\examples{
if (requireNamespace("vegan", quietly = TRUE)) {
  data(varespec, package = "vegan")
  data(varechem, package = "vegan")
  sites <- function(x) vegan::scores(x, display = "sites", choices = 1:2)
  ordinations <- list(
    species = sites(vegan::rda(varespec)),
    chemistry = sites(vegan::rda(varechem, scale = TRUE)),
    bray = stats::cmdscale(vegan::vegdist(varespec), k = 2)
  )
  all_pairs <- procrustes_matrix(ordinations, permutations = 199)
  all_pairs
  hclust(as.dist(all_pairs$m12))
}
}
\keyword{multivariate}
