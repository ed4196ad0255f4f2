\name{read_configuration}
\alias{read_configuration}
\alias{procrustes_example}
\alias{print.procrustes_configuration}
\title{The Console Program's Reader, and the Bundled Example}
\description{
\code{read_configuration} reads a configuration file exactly as the console program reads
it. \code{procrustes_example} runs the example bundled with the program as the console
program does.
}
\usage{
read_configuration(file, n, p)
procrustes_example()
}
\arguments{
  \item{file}{the name of the file.}
  \item{n, p}{the number of observations (rows) and of dimensions (values per row), as the
    console program asks for them.}
}
\details{
The file is plain text, line \eqn{i} holding the \eqn{p} values of observation \eqn{i},
separated by blanks or tabs, with no header. A row with fewer than \eqn{p} values takes the
missing ones from the next line; values after the \eqn{p}-th on a line are ignored; a file
with fewer than \eqn{n} rows leaves the missing values at 0. Each of these is said once, as
an R warning of class \code{procrustes_warning} (the reader's words name the file as the
reference configuration: it is the console program's reader of the pair). Failures are
\code{procrustes_error} conditions with the console program's codes: 2 (no such file), 3 (no
such folder), 5 (access denied), 106 (a value that is not a number), ...

Every value is read as the console program reads it, into an 80-bit extended real, which a
double cannot always hold (0.1 is one such value). The matrix returned holds the doubles
nearest to them and carries the extended values with it (class
\code{procrustes_configuration}); \code{\link{procrustes_test}} uses them while every double
is still the one read, so that its results are the console program's to the last bit. Any
change to the matrix in R makes the doubles the data, and subsetting drops the extended
values.

\code{procrustes_example} reads \code{ordination.txt} and \code{survey.txt} from the
package's \code{extdata} folder, with the console program's answers (12 observations, 2
dimensions, 999 arrangements: 998 shuffles) from \code{answers.txt}, and returns the
\code{\link{procrustes_test}} result. The console program's results file for it is
\code{system.file("extdata", "results.txt", package = "procrustes")}.
}
\value{
\code{read_configuration}: an \code{n} x \code{p} numeric matrix. \code{procrustes_example}:
a \code{procrustes_test} result.
}
\seealso{\code{\link{procrustes_test}}}
\examples{
folder <- system.file("extdata", package = "procrustes")
X <- read_configuration(file.path(folder, "ordination.txt"), n = 12, p = 2)
Y <- read_configuration(file.path(folder, "survey.txt"), n = 12, p = 2)
fit <- procrustes_test(X, Y, permutations = 998)
## The console program's results file, byte for byte:
identical(results_text(fit),
          readChar(file.path(folder, "results.txt"), 1e6, useBytes = TRUE))
}
\keyword{file}
