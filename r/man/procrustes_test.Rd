\name{procrustes_test}
\alias{procrustes_test}
\alias{procrustes_fit}
\alias{results_text}
\alias{print.procrustes_fit}
\alias{summary.procrustes_fit}
\alias{print.summary.procrustes_fit}
\alias{residuals.procrustes_fit}
\alias{fitted.procrustes_fit}
\alias{coef.procrustes_fit}
\title{Procrustes Rotation and the PROTEST Permutation Test}
\description{
\code{procrustes_fit} turns the target configuration \code{Y} onto the reference \code{X} by a
least-squares orthogonal Procrustes rotation; \code{procrustes_test} also runs PROTEST, the
permutation test of the fit. Both are the \code{procrustes} program's own computation.
}
\usage{
procrustes_fit(X, Y, rotation_only = FALSE, symmetric = TRUE, scale = TRUE)
procrustes_test(X, Y, permutations = 999, seed = NULL, threads = NULL,
                strata = NULL, rotation_only = FALSE, distribution = FALSE,
                within = "free", grid = NULL, mirror = FALSE, plots = NULL,
                plots_type = "free", complete = FALSE)
results_text(x)

\method{print}{procrustes_fit}(x, digits = max(3, getOption("digits") - 3), ...)
\method{summary}{procrustes_fit}(object, ...)
\method{residuals}{procrustes_fit}(object, ...)
\method{fitted}{procrustes_fit}(object, ...)
\method{coef}{procrustes_fit}(object, ...)
}
\arguments{
  \item{X}{the reference configuration: a numeric matrix, a data frame of numeric columns
    or anything \code{as.matrix()} takes, one row per observation. Its row names name the
    observations. A factor or text column is refused: labels belong in the row names.}
  \item{Y}{the target configuration, rotated onto \code{X}: as many rows and columns as
    \code{X}, the same observations in the same order. See Row names.}
  \item{permutations}{the number of shuffles of the test, as vegan's \code{protest()} and
    ade4's \code{procuste.randtest()} count them, or a \code{permute::how()} object, whose
    \code{nperm}, blocks, within, plots and \code{complete} then give the design. See Details.}
  \item{seed}{the first state of the program's random source, a whole number from 0 to
    \eqn{2^{32}-1}; \code{NULL} is 0, the console program's own sequence. The same seed
    always gives the same shuffles.}
  \item{threads}{the most cores the test may use; \code{NULL} for every core the R process
    may run on. The result does not depend on it.}
  \item{strata}{restricted permutations: a vector or factor (or a data frame's one column)
    of one label per observation, as vegan's \code{how(blocks = )}; a factor gives its
    labels, and \code{NA} or an empty label is refused. Each shuffle then moves rows only within their stratum.
    \code{NULL} for free shuffles.}
  \item{rotation_only}{\code{TRUE} forbids reflections: the fit, and that of every shuffle,
    is the best proper rotation (determinant +1). See Details.}
  \item{distribution}{\code{TRUE} keeps the statistic of every shuffle in \code{t}.}
  \item{within}{how rows are arranged within the whole set, each stratum or each plot:
    \code{"free"}, \code{"series"} (cyclic shifts), \code{"grid"} (toroidal shifts of
    \code{grid}) or \code{"none"} (kept in place, with \code{plots}), as permute's
    \code{Within(type = )}.}
  \item{grid}{\code{c(nrow, ncol)}, the grid of \code{within = "grid"}, filled column by column.}
  \item{mirror}{\code{TRUE}: a series or grid may also be reversed.}
  \item{plots}{one plot label per observation, taken as \code{strata} is: plots of one size
    move as units within their stratum.}
  \item{plots_type}{how the plots move: \code{"free"}, \code{"series"} or \code{"none"}.}
  \item{complete}{\code{TRUE} runs every arrangement of the design once. A design other than
    free is enumerated by itself when it has no more arrangements than asked; \code{signif}
    is then exact, vegan's with \code{how(..., complete = TRUE)}, and \code{permutations}
    the design's count less the observed arrangement.}
  \item{symmetric}{\code{FALSE} fits as vegan's \code{procrustes(X, Y)} does: see
    \code{\link{predict.procrustes_scaled_fit}}.}
  \item{scale}{with \code{symmetric = FALSE}: \code{FALSE} leaves the target undilated.}
  \item{x, object}{a result of \code{procrustes_fit} or \code{procrustes_test}.}
  \item{digits}{significant digits to print.}
  \item{...}{unused.}
}
\details{
Both configurations are centred (column means 0) and scaled to a total sum of squares of 1.
The rotation \eqn{H} minimises the residual sum of squares between \code{X} and \eqn{Y H};
it is not forced to be a proper rotation, so when a mirror image fits better \eqn{H} is a
reflection. With \eqn{S} the sum of the singular values of the cross-product of the two
standardised configurations, the residual sum of squares is \eqn{2(1 - S)}, the Procrustes
statistic m12 is \eqn{1 - S^2} and \eqn{S} is the Procrustes correlation. The fit is
symmetric: swapping \code{X} and \code{Y} gives the same m12.

\strong{Row names.} When both \code{X} and \code{Y} name their rows, the names must be the
same, in the same order, as the command line requires of its two files: otherwise a
\code{procrustes_error} (code 106, procedure \code{"MatchDataFiles"}) names the first row
that differs (and, for results of \code{\link{read_configuration}}, the file and line), and
nothing is computed. Rows are not reordered to match: \code{Y[rownames(X), ]} does that.
When only one names its rows, its names are carried. R's automatic row names (a data frame
made without row names, a matrix without them) name nothing.

\strong{Rotation only.} An ordination axis may be flipped, but a map or a shape must not be
mirrored. With \code{rotation_only = TRUE}, where the best orthogonal matrix would be a
reflection, the sign is turned at the singular value of least magnitude: \eqn{H} is then the
best proper rotation, \eqn{S} is the sum of the singular values with that one negated, and
the test judges every shuffle by its own proper rotation. \code{turned} tells which singular
value was turned (0 when the best fit was a rotation already). In one dimension the only
proper rotation is 1, so a reversed target gets \eqn{S = -1}.

\strong{Strata.} With \code{strata}, each shuffle exchanges rows only within their stratum
(the strata taken in the order of their first row), as vegan's
\code{protest(X, Y, permutations = how(nperm = , blocks = strata))} does; one stratum of all
rows is the free test, bit for bit.

\strong{Counting permutations.} \code{permutations} counts shuffles, as vegan and ade4 do.
The program counts arrangements, the observed one included: \code{procrustes_test} runs
\code{permutations + 1} arrangements, and the results text shows that N. The probability is
\code{signif} \eqn{= (k + 1)/(}\code{permutations}\eqn{ + 1)}, where \eqn{k} is the number of
shuffles of the rows of the standardised target whose residual sum of squares is no larger
than the observed one: vegan's own formula, as the fraction in double (1/1000 is
\code{0.001}); the results text shows the analysis's own figure to four places. So \code{permutations = 998} here is the
console program's answer \dQuote{999} to its permutations question, and
\code{permutations = 0} its answer 1: the observed arrangement alone, \code{signif} 1 as in
vegan. \code{procrustes_fit} runs no test, and its results text shows \code{NAN}, the
console program's answer 0.

\strong{Arithmetic.} Every number is computed by the program's library in 80-bit x87 extended
precision with the program's rounding points (the summary figures are 40-bit reals, so
\code{ss} and \code{rss} agree with a double-precision computation such as vegan's to about
\eqn{10^{-12}}); the values are rounded once, to double, on their way to R. Values read by
\code{\link{read_configuration}} carry their exact extended values with them, which the
analysis uses as long as the matrix is unchanged, so that the results are the console
program's to the last bit. The shuffles are the same at any thread count.

\strong{Conditions.} A failure of the analysis (a configuration with no variation, values too
large for the arithmetic, a decomposition that fails in a permutation, a rank-deficient
cross-product for which no rotation is unique: no more observations than dimensions, or a
singular value of 0, code 207) is an R error of class
\code{procrustes_error}, with \code{code} (the console program's exit status for it, such as
200 for a division by zero or 205 for a floating-point overflow) and \code{procedure} (where
it arose, such as \code{"Standardize"} or \code{"svdcmp"}) besides the message. Missing or
infinite values are refused in the same way, with code 106. A singular value decomposition
that did not converge in 30 iterations is an R warning of class \code{procrustes_warning},
one for each distinct message with its \code{count}. Ctrl-C stops a long test within about
50 ms (R looks for it every 50 ms while the library works), and R's floating-point settings are left as they were.
}
\value{
A list of class \code{procrustes_fit} (\code{procrustes_fit}) or
\code{c("procrustes_test", "procrustes_fit")} (\code{procrustes_test}) with
  \item{rotation}{the rotation \eqn{H}, p x p: \code{rotated = Y_standardised \%*\% rotation}.
    Its rows are named by the columns of \code{Y}, its columns by those of \code{X}.}
  \item{X}{the reference, centred and scaled to a sum of squares of 1.}
  \item{Yrot}{the target, standardised the same way, turned by \code{rotation} and scaled
    by \code{scale}: vegan's \code{Yrot}, the least-squares fit to \code{X}.}
  \item{residuals}{the distance between each observation in \code{X} and in \code{Yrot},
    vegan's \code{residuals()}; their sum of squares is \code{ss}.}
  \item{scale}{\eqn{S}, the factor of \code{Yrot}.}
  \item{rotated}{the standardised target turned by \code{rotation}, unscaled: the results
    file's rotated target.}
  \item{rotated_residuals}{the distance between each observation in \code{X} and in
    \code{rotated}; their sum of squares is \code{rss}.}
  \item{residuals_by_dimension}{the absolute difference of \code{X} and \code{rotated}, per
    element, as in the results file.}
  \item{ss}{m12, \eqn{1 - S^2}.}
  \item{rss}{the residual sum of squares, \eqn{2(1 - S)}.}
  \item{t0}{the Procrustes correlation \eqn{S}, vegan's \code{t0}.}
  \item{rmse, quantiles}{vegan's \code{summary()} of the same fit: \eqn{\sqrt{ss/n}} and
    the Min, 1Q, Median, 3Q and Max of \code{residuals} (R's \code{quantile()}), from the
    library.}
  \item{rotation_only}{as asked.}
  \item{turned}{with \code{rotation_only}: the singular value (1 to p) whose sign was
    turned, 0 for none.}
  \item{signif}{the probability of the test, \eqn{(k + 1)/(}\code{permutations}\eqn{ + 1)}
    (\code{procrustes_test} only).}
  \item{permutations}{the number of shuffles.}
  \item{as_good}{\eqn{k}, the shuffles that fit at least as well as the observed
    arrangement.}
  \item{t}{when \code{distribution = TRUE}: the residual sum of squares of each shuffle, in
    the order drawn. Unlike vegan's \code{t}, which holds correlations, it is on the scale of
    \code{rss}: \code{signif == (sum(t <= rss) + 1) / (permutations + 1)}.}
  \item{strata}{as given (\code{procrustes_test} only).}
  \item{seed}{the seed used.}
  \item{results_text}{the bytes of the program's results file (CR LF line ends);
    \code{results_text(x)} returns it, and \code{writeBin(charToRaw(results_text(x)), file)}
    writes the file the console program would write.}
  \item{call}{the call.}
\code{residuals()} returns \code{residuals}, \code{fitted()} \code{Yrot} and \code{coef()}
\code{rotation}; \code{summary()} gives the \code{quantiles} of \code{residuals}.
}
\section{Fields of vegan's objects}{
\code{ss}, \code{t0}, \code{signif}, \code{permutations}, \code{rotation}, \code{X},
\code{Yrot}, \code{scale} and \code{residuals} are those of vegan's \code{protest(X, Y)}.
\code{rotated} and \code{rotated_residuals} are vegan's
\code{procrustes(X, Y, symmetric = TRUE, scale = FALSE)}, whose \code{ss} is this
\code{rss}. See \code{\link{as_vegan_protest}}.
}
\seealso{
\code{\link{plot.procrustes_fit}}, \code{\link{procrustes_matrix}},
\code{\link{read_configuration}}, \code{\link{as_vegan_protest}}.
}
\examples{
## The bundled example, as the console program runs it:
fit <- procrustes_example()
fit
cat(results_text(fit))

if (requireNamespace("vegan", quietly = TRUE)) {
  data(varespec, package = "vegan")
  data(varechem, package = "vegan")
  ## Do the species and the soil chemistry place the 24 sites alike?
  species <- vegan::scores(vegan::rda(varespec), display = "sites", choices = 1:2)
  chemistry <- vegan::scores(vegan::rda(varechem, scale = TRUE), display = "sites",
                             choices = 1:2)
  test <- procrustes_test(species, chemistry, permutations = 999)
  test
  summary(test)
  head(residuals(test))
  plot(test)
  plot(test, kind = 2)
}
}
\keyword{multivariate}
