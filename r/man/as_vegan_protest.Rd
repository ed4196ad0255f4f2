\name{as_vegan_protest}
\alias{as_vegan_protest}
\title{A Fit as vegan's protest Object}
\description{
Gives an object of vegan's classes \code{c("protest", "procrustes")}, holding this package's
figures, for vegan's methods: \code{print}, \code{summary}, \code{plot}, \code{residuals},
\code{fitted}, \code{points}, \code{lines} and \code{text}.
}
\usage{
as_vegan_protest(x)
}
\arguments{
  \item{x}{a result of \code{\link{procrustes_fit}} or \code{\link{procrustes_test}}.}
}
\details{
Each of vegan's fields gets the program's figure with the same meaning; nothing is computed.
\tabular{ll}{
  \code{X}, \code{Yrot}, \code{rotation}, \code{scale}, \code{ss}, \code{t0}, \code{signif}, \code{permutations}, \code{call} \tab as in \code{x} \cr
  \code{translation}, \code{xmean} \tab 0: both configurations are centred \cr
  \code{symmetric} \tab \code{TRUE} \cr
}
\code{Yrot} is scaled by \code{t0}, as in vegan's own \code{protest()} object, so vegan's
\code{residuals()}, \code{fitted()}, \code{summary()} and \code{plot()} give what they give
for vegan's \code{protest(X, Y)} on the same data. The permutation statistics \code{t} are
left out: vegan's are correlations, this package's are residual sums of squares, so vegan's
\code{permustats()} does not take the object.
}
\value{A list of class \code{c("protest", "procrustes")}.}
\seealso{\code{\link{procrustes_test}}}
\examples{
if (requireNamespace("vegan", quietly = TRUE)) {
  v <- as_vegan_protest(procrustes_example())
  v
  summary(v)
  plot(v, kind = 1)
}
}
\keyword{multivariate}
