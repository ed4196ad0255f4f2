\name{procrustes-package}
\alias{procrustes-package}
\docType{package}
\title{Procrustes Rotation and PROTEST with the procrustes Program's Numbers}
\description{
The package runs the \code{procrustes} program's own library inside R: the same least-squares
Procrustes fit and PROTEST permutation test, in 80-bit x87 extended arithmetic with fixed
rounding points, giving the same bits on any machine and at any thread count, and the
program's results file byte for byte. R only carries the data in and the answers out.

\itemize{
  \item \code{\link{procrustes_test}} fits and tests a pair of configurations;
    \code{\link{procrustes_fit}} fits without the test.
  \item \code{\link{plot.procrustes_fit}} draws the superimposition or the residuals.
  \item \code{\link{procrustes_matrix}} tests every pair of a list of configurations.
  \item \code{\link{read_configuration}} reads files with the program's own readers;
    \code{\link{procrustes_example}} runs the bundled example as the console program does.
  \item \code{\link{as_vegan_protest}} gives an object that vegan's methods take.
}
}
\keyword{package}
