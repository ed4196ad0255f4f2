# Failures as procrustes_error conditions, non-convergence as warnings, Ctrl-C, and R's
# floating-point state afterwards.

data_file <- function(name) file.path(project_dir(), "tests", "data", name)

# R's own arithmetic as it must stay: 64-bit x87 sums (R's sum() accumulates in long
# double), no trap on a division by zero, SSE gradual underflow.
expect_r_float_state <- function() {
  expect_identical(sum(c(1, 2^-60, -1)), 2^-60)
  expect_identical(1 / 0, Inf)
  expect_gt(2^-1022 / 2^52, 0)
}

test_that("failures are procrustes_error conditions with the console program's report", {
  read_text <- function(name) readChar(data_file(name), 1e6, useBytes = TRUE)
  cases <- list(
    list(name = "one observation", X = "1 2\n", Y = "3 4\n", n = 1, p = 2, N = 0,
         words = "no variation"),
    list(name = "a target with no variation", X = "1 2\n3 5\n4 4\n", Y = "1 1\n1 1\n1 1\n",
         n = 3, p = 2, N = 0, words = "the target configuration cannot be scaled"),
    list(name = "two observations in three dimensions", X = "-3 2 -1\n2 2 1\n",
         Y = "0 1 3\n2 -2 -1\n", n = 2, p = 3, N = 0, words = "2 observations in 3 dimensions"),
    list(name = "a permutation whose decomposition overflows", X = read_text("cube.txt"),
         Y = read_text("cube-rotated.txt"), n = 8, p = 3, N = 200,
         words = "floating-point overflow")
  )
  for (c in cases) {
    files <- c(tempfile(), tempfile())
    writeChar(c$X, files[1], eos = NULL)
    writeChar(c$Y, files[2], eos = NULL)
    X <- read_configuration(files[1], c$n, c$p)
    Y <- read_configuration(files[2], c$n, c$p)
    e <- tryCatch(suppressWarnings(
      if (c$N > 0) procrustes_test(X, Y, permutations = c$N - 1) else procrustes_fit(X, Y)),
      procrustes_error = function(e) e)
    expect_s3_class(e, c("procrustes_error", "error", "condition"))
    expect_identical(list(code = e$code, procedure = e$procedure),
                     console_report(c$X, c$Y, c$n, c$p, c$N), label = c$name)
    expect_match(conditionMessage(e), c$words, fixed = TRUE, label = c$name)
  }
  expect_r_float_state()
})

test_that("a rank-deficient cross-product is a procrustes_error, not an H that is no rotation", {
  # The dialogue reports both, with a 0 left in D.
  cases <- list(
    list(name = "two observations in three dimensions", X = rbind(c(5, -4, -1), c(5, -7, -4)),
         Y = rbind(c(-7, -1, 8), c(-7, -3, -2)), words = "2 observations in 3 dimensions"),
    list(name = "a target on a line", X = rbind(c(1, 2), c(3, 5), c(4, 4), c(7, 7)),
         Y = cbind(1:4, 2 * (1:4)), words = "rank-deficient (a singular value is 0")
  )
  for (c in cases) {
    e <- tryCatch(procrustes_test(c$X, c$Y, permutations = 9), procrustes_error = function(e) e)
    expect_s3_class(e, c("procrustes_error", "error", "condition"))
    expect_identical(list(code = e$code, procedure = e$procedure),
                     list(code = 207L, procedure = "svdcmp"), label = c$name)
    expect_match(conditionMessage(e), c$words, fixed = TRUE, label = c$name)
    expect_match(conditionMessage(e), "no rotation is unique", fixed = TRUE, label = c$name)
  }
})

test_that("inputs R cannot hand over are refused as the reader refuses them", {
  cases <- list(
    list(name = "different row counts", X = matrix(1:6, 3), Y = matrix(1:8, 4), code = 106L,
         procedure = "Analyze", words = "3 x 2 but the target is 4 x 2"),
    list(name = "a missing value", X = matrix(c(1, NA, 3, 4, 5, 6), 3), Y = matrix(1:6, 3),
         code = 106L, procedure = "procrustes_test", words = "X holds NA in row 2, column 1"),
    list(name = "an infinite value", X = matrix(1:6, 3),
         Y = matrix(c(1, 2, 3, 4, -Inf, 6), 3, dimnames = list(c("a", "b", "c"), NULL)),
         code = 106L, procedure = "procrustes_test", words = "Y holds -Inf in row 2 (\"b\")"),
    list(name = "a missing file", file = file.path(tempdir(), "none", "x.txt"), code = 3L,
         procedure = "ReadConfigurations", words = "none/x.txt")
  )
  for (c in cases) {
    e <- tryCatch(
      if (is.null(c$file)) procrustes_test(c$X, c$Y, permutations = 9)
      else read_configuration(c$file, 3, 2),
      procrustes_error = function(e) e)
    expect_s3_class(e, "procrustes_error")
    expect_identical(list(code = e$code, procedure = e$procedure),
                     list(code = c$code, procedure = c$procedure), label = c$name)
    expect_match(conditionMessage(e), c$words, fixed = TRUE, label = c$name)
  }
})

# The 17th shuffle of this pair does not converge in 60 iterations: the message
# is an R warning, and the failure follows it.
test_that("non-convergence is an R warning, then the failure", {
  X <- read_configuration(data_file("far-scales.txt"), 6, 2)
  Y <- read_configuration(data_file("far-scales-target.txt"), 6, 2)
  calls <- list(
    test = function() procrustes_test(X, Y, permutations = 99),
    `rotation only` = function() procrustes_test(X, Y, permutations = 99, rotation_only = TRUE),
    matrix = function() procrustes_matrix(list(X, Y), permutations = 99)
  )
  for (name in names(calls)) {
    seen <- list()
    e <- tryCatch(withCallingHandlers(calls[[name]](), procrustes_warning = function(w) {
      seen[[length(seen) + 1]] <<- w
      invokeRestart("muffleWarning")
    }), procrustes_error = function(e) e)
    expect_s3_class(e, "procrustes_error")
    expect_identical(list(code = e$code, procedure = e$procedure),
                     list(code = 207L, procedure = "svdcmp"), label = name)
    expect_match(conditionMessage(e), "did not converge in 60 iterations", fixed = TRUE,
                 label = name)
    expect_length(seen, 1)
    expect_match(seen[[1]]$text, "no convergence in 60 svdcmp iterations$", label = name)
  }
  # Sixteen shuffles stop before it.
  expect_no_warning(procrustes_test(X, Y, permutations = 16))
})

test_that("what the reader notes about a file is an R warning, said once", {
  file <- tempfile(fileext = ".txt")
  writeLines(c("1 2 5", "3"), file)
  seen <- character(0)
  X <- withCallingHandlers(read_configuration(file, 3, 2), procrustes_warning = function(w) {
    seen <<- c(seen, conditionMessage(w))
    invokeRestart("muffleWarning")
  })
  expect_length(seen, 2)
  expect_match(seen[1], "line 1: values after the 2 values of row 1 are ignored", fixed = TRUE)
  expect_match(seen[2], "ends after 1 row and 1 value, of the 3 rows of 2 values asked for",
               fixed = TRUE)
  expect_equal(X, matrix(c(1, 3, 0, 2, 0, 0), 3), ignore_attr = TRUE)
})

test_that("Ctrl-C stops a long test at once, and the next call is whole", {
  set.seed(4)
  A <- matrix(rnorm(1500), 500)
  B <- A + matrix(rnorm(1500), 500)
  stamp <- tempfile()
  # A second process sends SIGINT, as Ctrl-C does, and notes when.
  system(sprintf("sh -c 'sleep 0.5; date +%%s.%%N > %s; kill -INT %d' &", stamp, Sys.getpid()))
  started <- Sys.time()
  outcome <- tryCatch(procrustes_test(A, B, permutations = 3e7), interrupt = function(i) i)
  returned <- Sys.time()
  expect_s3_class(outcome, "interrupt")
  # Half a minute of work or more, stopped within the poll of 50 ms and the next checkpoint.
  expect_lt(as.numeric(returned) - as.numeric(readLines(stamp)), 0.5)
  expect_lt(as.numeric(returned - started, units = "secs"), 5)
  expect_r_float_state()
  small <- procrustes_example()
  expect_identical(small$as_good, 0)
  expect_identical(charToRaw(results_text(small)),
                   read_bytes(system.file("extdata", "results.txt", package = "procrustes")))
})

test_that("arguments the analysis does not take are refused in words", {
  X <- matrix(c(1, 3, 4, 2, 5, 4), 3)
  Y <- matrix(c(2, 1, 3, 5, 4, 6), 3)
  cases <- list(
    list(call = quote(procrustes_test(X, Y, strata = c(1, NA, 2))), words = "must not hold NA"),
    list(call = quote(procrustes_test(X, Y, strata = c(1, 2))),
         words = "there are 2 stratum labels for 3 observations"),
    list(call = quote(procrustes_fit(X, Y, rotation_only = NA)), words = "rotation_only must"),
    list(call = quote(procrustes_test(X, Y, permutations = -1)), words = "permutations must"),
    list(call = quote(procrustes_test(X, Y, permutations = 2.5)), words = "permutations must"),
    list(call = quote(procrustes_test(X, Y, seed = 2^32)), words = "seed must"),
    list(call = quote(procrustes_test(X, Y, threads = 0)), words = "threads must"),
    list(call = quote(procrustes_test(X, Y, threads = 65536)),
         words = "threads must be a whole number from 1 to 65535"),
    list(call = quote(procrustes_fit(letters[1:6], Y)), words = "X must be numeric"),
    list(call = quote(procrustes_test(X, Y, strata = c("a", "", "a"))),
         words = "the stratum of row 2 is \"\", a missing value"),
    list(call = quote(procrustes_fit(data.frame(a = X[, 1], site = factor(c("p", "q", "r"))), Y)),
         words = "X: column 2 (\"site\") is a factor; every column must hold numbers"),
    list(call = quote(procrustes_fit(X, data.frame(u = Y[, 1], v = c("1", "2", "x")))),
         words = "Y: column 2 (\"v\") is of type character; every column must hold numbers"),
    list(call = quote(procrustes_matrix(list(a = X, b = factor(1:6)))),
         words = "configuration \"b\" is a factor")
  )
  for (c in cases) expect_error(eval(c$call), c$words, fixed = TRUE, label = deparse(c$call))
})
