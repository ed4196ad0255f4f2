# The program's readers, and the bundled example run as the console program runs it.

read_configuration <- function(file, n = NULL, p = NULL,
                               format = c("detect", "blank", "csv", "csv2", "tsv"),
                               header = NA, row_names = NA) {
  call <- match.call()
  if (!is.character(file) || length(file) != 1 || is.na(file) || !nzchar(file))
    stop("file must name one file", call. = FALSE)
  format <- match.arg(format)
  if (is.null(n) != is.null(p)) stop("n and p go together: give both or neither", call. = FALSE)
  if (is.null(n)) {
    # The program's data-file reader: the form, a header and row names from the file.
    answer <- .read_data_file(path.expand(file), format, presence(header, "header"),
                              presence(row_names, "row_names"))
  } else {
    # The dialogue's reader: n lines of p values, whatever else the file holds.
    if (format != "detect" || !is.na(header) || !is.na(row_names))
      stop("the dialogue's reader (n and p given) takes blank-separated values only, without a header or row names", call. = FALSE)
    whole_number(n, "n", 1, .Machine$integer.max)
    whole_number(p, "p", 1, .Machine$integer.max)
    answer <- .read_configuration(path.expand(file), as.integer(n), as.integer(p))
  }
  if (!is.null(answer$error)) stop(procrustes_error(answer$error, call))
  warn_all(answer$warnings, call)
  values <- answer$values
  rows <- answer$row_names
  columns <- answer$column_names
  if (length(rows) > 0 || length(columns) > 0)
    dimnames(values) <- list(if (length(rows) > 0) rows, if (length(columns) > 0) columns)
  # The file and the line of each row, for the words of a row-name mismatch.
  lines <- if (length(answer$row_lines) > 0) answer$row_lines
  structure(values, procrustes_exact = answer$exact,
            procrustes_file = if (!is.null(lines)) file, procrustes_lines = lines,
            class = c("procrustes_configuration", "matrix", "array"))
}

# NA: found from the file; TRUE or FALSE: as the caller says.
presence <- function(choice, name) {
  if (!is.logical(choice) || length(choice) != 1)
    stop(name, " must be NA, TRUE or FALSE", call. = FALSE)
  if (is.na(choice)) "detect" else if (choice) "yes" else "no"
}

# The exact values and the file's lines are the package's business: show the matrix R users know.
print.procrustes_configuration <- function(x, ...) {
  attr(x, "procrustes_exact") <- attr(x, "procrustes_file") <- attr(x, "procrustes_lines") <- NULL
  print(unclass(x), ...)
  invisible(x)
}

procrustes_example <- function() {
  folder <- system.file("extdata", package = "procrustes", mustWork = TRUE)
  # The console's answers: the two files, n, p, N and the results file.
  answers <- readLines(file.path(folder, "answers.txt"))
  n <- as.integer(answers[3])
  p <- as.integer(answers[4])
  arrangements <- as.integer(answers[5])
  X <- read_configuration(file.path(folder, basename(answers[1])), n, p)
  Y <- read_configuration(file.path(folder, basename(answers[2])), n, p)
  procrustes_test(X, Y, permutations = arrangements - 1)
}
