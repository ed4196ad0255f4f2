# Row names: two configurations that both name their rows must name the same rows in the same
# order, as the command line requires of its files; R's automatic row names name nothing.

sites <- paste0("s", 1:12)
set.seed(12)
X <- data.frame(a = rnorm(12), b = rnorm(12), row.names = sites)
Y <- data.frame(u = X$a + rnorm(12, sd = 0.05), v = X$b + rnorm(12, sd = 0.05),
                row.names = sites)

# The command line's exit status and words for two files.
command_line <- function(reference, target, matrix = FALSE) {
  binary <- Sys.getenv("PROCRUSTES_BINARY")
  if (!nzchar(binary)) skip("PROCRUSTES_BINARY is not set: the command line is not at hand")
  words <- tempfile()
  status <- system2(binary, c(if (matrix) "--matrix", "-N", "9", shQuote(reference),
                              shQuote(target)), stdout = FALSE, stderr = words)
  # The failure's line, past the notes of what was found in each file.
  lines <- grep("^procrustes: note: ", readLines(words), value = TRUE, invert = TRUE)
  list(code = status, message = sub("^procrustes: ", "", lines[1]))
}

test_that("rows named differently are refused, naming the first that differs", {
  renamed <- Y
  rownames(renamed)[5] <- "x5"
  cases <- list(
    list(name = "the target's rows reversed", Y = Y[12:1, ],
         words = c(1, "s12", "s1")),
    list(name = "one name differs", Y = renamed,
         words = c(5, "x5", "s5")),
    list(name = "a matrix against a data frame", Y = as.matrix(Y)[c(2, 1, 3:12), ],
         words = c(1, "s2", "s1"))
  )
  for (c in cases) {
    for (run in list(function() procrustes_test(X, c$Y, 99), function() procrustes_fit(X, c$Y),
                     function() procrustes_matrix(list(X, X, c$Y), permutations = 9))) {
      e <- tryCatch(run(), procrustes_error = function(e) e)
      expect_s3_class(e, "procrustes_error")
      expect_identical(c(e$code, e$procedure), c(106L, "MatchDataFiles"), label = c$name)
      # procrustes_matrix names the configurations by their place in the list.
      expect_match(conditionMessage(e),
                   sprintf(paste0("row %s is named \"%s\" where the reference( \"1\")? ",
                                  "names it \"%s\"; the row names must be the same"),
                           c$words[1], c$words[2], c$words[3]), label = c$name)
    }
  }
  # The rows put back in order fit as vegan fits the same observations.
  skip_if_not_installed("vegan")
  shuffled <- Y[12:1, ]
  aligned <- procrustes_fit(X, shuffled[rownames(X), ])
  expect_equal(aligned$ss, vegan::procrustes(X, Y, symmetric = TRUE)$ss, tolerance = 1e-10)
})

test_that("files read by read_configuration are refused in the command line's words", {
  folder <- tempfile()
  dir.create(folder)
  files <- file.path(folder, c("x.csv", "y.csv", "z.csv"))
  renamed <- Y
  rownames(renamed)[3] <- "q"
  write.csv(X, files[1])
  write.csv(Y[12:1, ], files[2])
  write.csv(renamed, files[3])
  read <- lapply(files, read_configuration)
  for (k in 2:3) {
    expected <- command_line(files[1], files[k])
    e <- tryCatch(procrustes_test(read[[1]], read[[k]], 9), procrustes_error = function(e) e)
    expect_identical(list(code = e$code, message = conditionMessage(e)), expected,
                     label = files[k])
  }
  # Each is matched with the first that names its rows, as --matrix does.
  expected <- command_line(files[1], files[3], matrix = TRUE)
  e <- tryCatch(procrustes_matrix(list(unname(as.matrix(X)), read[[1]], read[[1]], read[[3]]),
                                  permutations = 9),
                procrustes_error = function(e) e)
  expect_identical(list(code = e$code, message = conditionMessage(e)), expected)
})

test_that("rows named by one side only, or alike, are taken and named", {
  unnamed <- data.frame(a = X$a, b = X$b)  # R's automatic row names "1", "2", ...
  cases <- list(
    list(name = "alike", X = X, Y = Y, rows = sites),
    list(name = "only X", X = X, Y = unname(as.matrix(Y)), rows = sites),
    list(name = "automatic names in X", X = unnamed, Y = Y[12:1, ], rows = rev(sites)),
    list(name = "automatic names in Y", X = X, Y = data.frame(u = Y$u[12:1], v = Y$v[12:1]),
         rows = sites),
    list(name = "none", X = unnamed, Y = unname(as.matrix(Y)), rows = NULL)
  )
  for (c in cases) {
    fit <- procrustes_test(c$X, c$Y, 9)
    expect_identical(rownames(fit$Yrot), c$rows, label = c$name)
    expect_identical(names(residuals(fit)), c$rows, label = c$name)
  }
  expect_s3_class(procrustes_matrix(list(unnamed, X, Y), permutations = 9), "procrustes_matrix")
})
