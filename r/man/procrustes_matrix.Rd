\name{procrustes_matrix}
\alias{procrustes_matrix}
\alias{print.procrustes_matrix}
\title{Procrustes Tests of Every Pair of Configurations}
\description{
Runs \code{\link{procrustes_test}} on every pair of a list of configurations of the same
observations, and gives the table of all pairs with adjusted probabilities and the matrix of
m12.
}
\usage{
procrustes_matrix(configurations, permutations = 999, seed = NULL, threads = NULL)
}
\arguments{
  \item{configurations}{a list of two or more configurations (matrices or data frames), each
    with the same observations in the same order. Its names label them; without names they
    are numbered.}
  \item{permutations, seed, threads}{as in \code{\link{procrustes_test}}, for every pair.}
}
\details{
Each pair \eqn{i < j} is tested once, with the \eqn{i}-th configuration as the reference and
the same seed. The probabilities are adjusted for the number of pairs by R's own
\code{p.adjust}: Holm's method, which holds the family-wise error rate, and
Benjamini and Hochberg's, which holds the false discovery rate.

This is one call of the test per pair for now; it will move to the library's analysis of many
pairs at once when that is there.
}
\value{
A list of class \code{procrustes_matrix} with
  \item{table}{a data frame with one row per pair: \code{reference}, \code{target},
    \code{m12}, \code{r} (the Procrustes correlation), \code{rss}, \code{p} (the probability of
    the test), \code{p_holm} and \code{p_bh} (the adjusted probabilities).}
  \item{m12}{the symmetric matrix of m12, with 0 on the diagonal; \code{as.dist(x$m12)} gives
    a distance object for clustering or ordination.}
  \item{permutations, seed}{as given.}
  \item{call}{the call.}
A failure in one pair is a \code{procrustes_error} whose message names the pair.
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
    bray = vegan::cmdscale(vegan::vegdist(varespec), k = 2)
  )
  all_pairs <- procrustes_matrix(ordinations, permutations = 199)
  all_pairs
  hclust(as.dist(all_pairs$m12))
}
}
\keyword{multivariate}
