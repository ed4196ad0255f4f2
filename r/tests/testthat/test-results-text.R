# The results text is the console program's results file, byte for byte, for the same files
# read by the program's own reader.

test_that("the bundled example gives the console program's results file", {
  shipped <- system.file("extdata", "results.txt", package = "procrustes")
  expect_identical(charToRaw(results_text(procrustes_example())), read_bytes(shipped))
  root <- project_dir()
  expect_identical(read_bytes(shipped), console_results(file.path(root, "examples"), root))
})

test_that("every golden case gives the console program's results file, by either reader", {
  root <- project_dir()
  for (case in list.dirs(file.path(root, "tests", "golden"), recursive = FALSE)) {
    # Its cross-product has a singular value of 0: the library refuses the H
    # that is no rotation, where the console program writes it.
    if (basename(case) == "singular_4x2") next
    a <- read_answers(case)
    expected <- console_results(case, case)
    readers <- list(dialogue = function(f) read_configuration(f, a$n, a$p),
                    data_file = function(f) read_configuration(f))
    for (reader in names(readers)) {
      X <- readers[[reader]](file.path(case, a$reference))
      Y <- readers[[reader]](file.path(case, a$target))
      # N counts the observed arrangement; 0 runs no test, which is the fit alone.
      fit <- if (a$arrangements > 0) procrustes_test(X, Y, permutations = a$arrangements - 1)
             else procrustes_fit(X, Y)
      expect_identical(charToRaw(results_text(fit)), expected,
                       label = paste(basename(case), reader))
    }
  }
})

test_that("the data-file reader takes R's CSV with its names, and the dialogue's bits", {
  values <- matrix(c(0.1, 1.3, 0.4, 2.1, 0.7, 0.2, 2.9, 1.1), 4,
                   dimnames = list(c("s1", "s2", "s3", "s4"), c("axis1", "axis2")))
  csv <- tempfile(fileext = ".csv")
  blank <- tempfile(fileext = ".txt")
  write.csv(values, csv)
  write.table(values, blank, row.names = FALSE, col.names = FALSE)
  from_csv <- read_configuration(csv)
  expect_identical(dimnames(from_csv), dimnames(values))
  expect_equal(from_csv, values, ignore_attr = TRUE)
  # One number reader: the same bits from either file, so the same fit to the last bit.
  expect_identical(attr(from_csv, "procrustes_exact"),
                   attr(read_configuration(blank, 4, 2), "procrustes_exact"))
  Y <- unname(values[4:1, ])
  expect_identical(unname(procrustes_fit(from_csv, Y)$X),
                   unname(procrustes_fit(read_configuration(blank), Y)$X))
  expect_identical(rownames(procrustes_fit(from_csv, Y)$Yrot), rownames(values))
  writeLines(c("a,b", "1,2", "3,NA", "4,5"), csv)
  e <- tryCatch(read_configuration(csv), procrustes_error = function(e) e)
  expect_identical(list(e$code, e$procedure), list(106L, "ReadDataFile"))
  expect_match(conditionMessage(e), "line 3", fixed = TRUE)
})

test_that("write.csv2 and a column of row numbers give the values of the plain file", {
  values <- matrix(c(0.1, 1.3, 0.4, 2.1, 0.7, 0.2, 2.9, 1.1), 4,
                   dimnames = list(c("s1", "s2", "s3", "s4"), c("axis1", "axis2")))
  blank <- tempfile(fileext = ".txt")
  write.table(values, blank, row.names = FALSE, col.names = FALSE)
  exact <- attr(read_configuration(blank, 4, 2), "procrustes_exact")
  csv2 <- tempfile(fileext = ".csv")
  write.csv2(values, csv2)
  numbered <- tempfile(fileext = ".csv")
  write.csv(data.frame(id = 1:4, values), numbered, row.names = FALSE)
  for (read in list(read_configuration(csv2), read_configuration(csv2, format = "csv2"),
                    read_configuration(numbered))) {
    expect_identical(attr(read, "procrustes_exact"), exact)
    expect_identical(dim(read), c(4L, 2L))
  }
  expect_identical(rownames(read_configuration(csv2)), rownames(values))
  expect_identical(rownames(read_configuration(numbered)), as.character(1:4))
  expect_identical(dim(read_configuration(numbered, row_names = FALSE)), c(4L, 3L))
  expect_identical(dim(read_configuration(csv2, header = TRUE, row_names = TRUE)), c(4L, 2L))
  writeLines(c("a,b", "1,2", "3,.", "4,5"), numbered)
  e <- tryCatch(read_configuration(numbered), procrustes_error = function(e) e)
  expect_identical(e$code, 106L)
  expect_match(conditionMessage(e), "line 3, column 2: \".\" is a missing value", fixed = TRUE)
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
