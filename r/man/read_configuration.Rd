\name{read_configuration}
\alias{read_configuration}
\alias{procrustes_example}
\alias{print.procrustes_configuration}
\title{The Program's Readers, and the Bundled Example}
\description{
\code{read_configuration} reads a configuration file with the program's own readers: its
data-file reader (blank-separated values, CSV or TSV, with a header and row names when the
file has them), or, given \code{n} and \code{p}, the console dialogue's reader.
\code{procrustes_example} runs the example bundled with the program as the console program
does.
}
\usage{
read_configuration(file, n = NULL, p = NULL, format = c("detect", "blank", "csv", "csv2", "tsv"),
                   header = NA, row_names = NA)
procrustes_example()
}
\arguments{
  \item{file}{the name of the file.}
  \item{n, p}{the number of observations (rows) and of dimensions (values per row), as the
    console dialogue asks for them; both or neither.}
  \item{format}{for the data-file reader: the form of the file, found from its first line
    that is not empty by default (a semicolon: CSV2, semicolons and decimal commas as
    \code{write.csv2} writes them; a comma: CSV; else a tab: TSV; else blank-separated).}
  \item{header, row_names}{for the data-file reader: \code{NA} finds from the file whether its
    first line is a header and its first column row names; \code{TRUE} or \code{FALSE} says so.}
}
\details{
\strong{The data-file reader} (\code{n} and \code{p} not given) reads one row of values per
observation. An optional header line gives the column names, an optional first column the
row names: R's \code{write.csv}, \code{write.csv2}, \code{write.table} and pandas'
\code{to_csv} files are read as they are written, a first column of the row numbers 1, 2, ...
(or 0, 1, ...) as row names. A value that is not a number, a missing value (\code{NA},
\code{NaN}, \code{.}, an empty field) or rows of unequal length are failures with code 106, whose words name the file,
the line and the column.

\strong{The dialogue's reader} (\code{n} and \code{p} given) reads exactly what the console
program reads: line \eqn{i} holds the \eqn{p} values of observation \eqn{i}, separated by
blanks or tabs, with no header. A row with fewer than \eqn{p} values takes the missing ones
from the next line; values after the \eqn{p}-th on a line are ignored; a file with fewer than
\eqn{n} rows leaves the missing values at 0. Each of these is said once, as an R warning of
class \code{procrustes_warning} (the reader's words name the file as the reference
configuration: it is the dialogue's reader of the pair).

Failures of either are \code{procrustes_error} conditions with the console program's codes: 2
(no such file), 3 (no such folder), 5 (access denied), 106 (the content), ...

\strong{Exact values.} Every value is read by the program's own number reader, into an 80-bit
extended real, which a double cannot always hold (0.1 is one such value); both readers give
the same bits for the same number. The matrix returned holds the doubles nearest to them and
carries the extended values with it (class \code{procrustes_configuration});
\code{\link{procrustes_test}} uses them while every double is still the one read, so that its
results are the console program's to the last bit. Any change to the matrix in R makes the
doubles the data, and subsetting drops the extended values. A matrix read by the data-file
reader also carries the file's name and the line of each row, for the words of a row-name
mismatch (see Row names in \code{\link{procrustes_test}}).

\code{procrustes_example} reads \code{ordination.txt} and \code{survey.txt} from the
package's \code{extdata} folder with the dialogue's reader and the console program's answers
(12 observations, 2 dimensions, 999 arrangements: 998 shuffles) from \code{answers.txt}, and
returns the \code{\link{procrustes_test}} result. The console program's results file for it is
\code{system.file("extdata", "results.txt", package = "procrustes")}.
}
\value{
\code{read_configuration}: a numeric matrix, with the file's row and column names when it has
them. \code{procrustes_example}: a \code{procrustes_test} result.
}
\seealso{\code{\link{procrustes_test}}}
\examples{
folder <- system.file("extdata", package = "procrustes")
X <- read_configuration(file.path(folder, "ordination.txt"))
Y <- read_configuration(file.path(folder, "survey.txt"), n = 12, p = 2)
fit <- procrustes_test(X, Y, permutations = 998)
## The console program's results file, byte for byte:
identical(results_text(fit),
          readChar(file.path(folder, "results.txt"), 1e6, useBytes = TRUE))

## A CSV file with row names, as R writes it:
sites <- tempfile(fileext = ".csv")
write.csv(data.frame(x = c(0.1, 1.3, 0.4), y = c(0.7, 0.2, 2.9),
                     row.names = c("north", "east", "south")), sites)
read_configuration(sites)
}
\keyword{file}
