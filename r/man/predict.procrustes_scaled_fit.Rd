\name{predict.procrustes_scaled_fit}
\alias{predict.procrustes_scaled_fit}
\alias{print.procrustes_scaled_fit}
\alias{summary.procrustes_scaled_fit}
\alias{print.summary.procrustes_scaled_fit}
\alias{residuals.procrustes_scaled_fit}
\alias{fitted.procrustes_scaled_fit}
\alias{coef.procrustes_scaled_fit}
\title{The Non-Symmetric Procrustes Fit and Its Prediction of New Points}
\description{
\code{procrustes_fit(X, Y, symmetric = FALSE)} fits the target \code{Y} onto the reference
\code{X} as vegan's \code{procrustes(X, Y)} does: both centred but not scaled, \code{Y}
turned by the rotation of the symmetric fit's decomposition, dilated and translated.
\code{predict()} carries new rows of \code{Y}'s kind into \code{X}'s frame, as vegan's
\code{predict.procrustes}.
}
\usage{
\method{predict}{procrustes_scaled_fit}(object, newdata, truemean = TRUE, ...)
\method{print}{procrustes_scaled_fit}(x, digits = max(3, getOption("digits") - 3), ...)
\method{summary}{procrustes_scaled_fit}(object, digits = getOption("digits"), ...)
\method{residuals}{procrustes_scaled_fit}(object, ...)
\method{fitted}{procrustes_scaled_fit}(object, truemean = TRUE, ...)
\method{coef}{procrustes_scaled_fit}(object, ...)
}
\arguments{
  \item{object, x}{a result of \code{procrustes_fit(X, Y, symmetric = FALSE)}.}
  \item{newdata}{rows of the target's kind: a numeric matrix or data frame with as many
    columns as \code{Y}. Missing: the fitted target.}
  \item{truemean}{\code{TRUE}: in \code{X}'s own frame; \code{FALSE} (without
    \code{newdata} only): in the centred \code{X}'s, that is \code{Yrot}.}
  \item{digits}{significant digits to print.}
  \item{...}{unused.}
}
\details{
With \eqn{X_c} and \eqn{Y_c} the centred configurations and \eqn{H} the rotation, the
dilation is \eqn{c = \sum \sigma / tr(Y_c^T Y_c)} (1 with \code{scale = FALSE}), \code{Yrot}
\eqn{= c Y_c H}, the translation \eqn{\bar{x} - c \bar{y} H}, and \code{predict} gives
\eqn{c\,newdata\,H + translation}. Every figure is computed by the program's library in 80-bit
arithmetic; \code{ss} is the sum of the squared residuals, which equals vegan's
\eqn{tr(X_c^T X_c) + c^2 tr(Y_c^T Y_c) - 2c\sum\sigma} without its loss of digits to
cancellation.
}
\value{
A list of class \code{procrustes_scaled_fit} with vegan's fields \code{Yrot}, \code{X}
(centred), \code{ss}, \code{rotation}, \code{translation}, \code{scale}, \code{xmean} and
\code{symmetric}, and \code{ymean}, \code{residuals}, \code{rmse} (\eqn{\sqrt{ss/n}}),
\code{quantiles} (of the residuals), \code{fitted} (the target in \code{X}'s frame) and
\code{document} (the fit in full precision, the command line's \code{--save-fit} file).
\code{predict()} returns a matrix of the new rows' coordinates.
}
\seealso{\code{\link{procrustes_fit}}.}
\examples{
set.seed(1)
X <- matrix(rnorm(20), 10)
Y <- 2 * X \%*\% matrix(c(0, 1, -1, 0), 2) + 3
fit <- procrustes_fit(X, Y, symmetric = FALSE)
summary(fit)
predict(fit, Y[1:3, ])
}
\keyword{multivariate}
