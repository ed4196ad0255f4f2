# The results text is the console program's results file, byte for byte, for the same files
# read by the program's own reader.

test_that("the bundled example gives the console program's results file", {
  shipped <- system.file("extdata", "results.txt", package = "procrustes")
  expect_identical(charToRaw(results_text(procrustes_example())), read_bytes(shipped))
  root <- project_dir()
  expect_identical(read_bytes(shipped), console_results(file.path(root, "examples"), root))
})

test_that("every golden case gives the console program's results file", {
  root <- project_dir()
  for (case in list.dirs(file.path(root, "tests", "golden"), recursive = FALSE)) {
    a <- read_answers(case)
    X <- read_configuration(file.path(case, a$reference), a$n, a$p)
    Y <- read_configuration(file.path(case, a$target), a$n, a$p)
    # N counts the observed arrangement; 0 runs no test, which is the fit alone.
    fit <- if (a$arrangements > 0) procrustes_test(X, Y, permutations = a$arrangements - 1)
           else procrustes_fit(X, Y)
    expect_identical(charToRaw(results_text(fit)), console_results(case, case),
                     label = basename(case))
  }
})

test_that("the reader's exact values reach the analysis until the matrix changes", {
  # 0.1 and 0.7 are not doubles: the program's extended values differ from R's.
  file <- tempfile(fileext = ".txt")
  writeLines(c("0.1 0.7", "1.3 0.2", "0.4 2.9", "2.1 1.1"), file)
  X <- read_configuration(file, 4, 2)
  Y <- read_configuration(file, 4, 2)[4:1, ]
  doubles <- unclass(X)
  attr(doubles, "procrustes_exact") <- NULL
  exact <- procrustes_fit(X, Y)
  rounded <- procrustes_fit(doubles, Y)
  expect_identical(dim(X), c(4L, 2L))
  expect_equal(doubles, matrix(c(0.1, 1.3, 0.4, 2.1, 0.7, 0.2, 2.9, 1.1), 4))
  # A double would give other bits than the program's own input.
  expect_false(identical(exact$X, rounded$X))
  # Any change in R makes the doubles the data.
  expect_identical(procrustes_fit(X * 2, Y)$X, procrustes_fit(doubles * 2, Y)$X)
})
