# The object: vegan's way of counting permutations, the statistics, seeds, threads, names
# and the methods.

example_pair <- function() {
  folder <- system.file("extdata", package = "procrustes")
  list(X = read_configuration(file.path(folder, "ordination.txt"), 12, 2),
       Y = read_configuration(file.path(folder, "survey.txt"), 12, 2))
}

test_that("permutations counts shuffles and the results text shows N = permutations + 1", {
  set.seed(6)
  X <- matrix(rnorm(30), 15)
  Y <- X + matrix(rnorm(30, sd = 2), 15)
  for (permutations in c(0, 1, 19, 200)) {
    fit <- procrustes_test(X, Y, permutations = permutations, distribution = TRUE)
    label <- paste(permutations, "permutations")
    expect_length(fit$t, permutations)
    expect_identical(fit$as_good, as.numeric(sum(fit$t <= fit$rss)), label = label)
    # The fraction itself, in double, as vegan gives it: 1/1000 is 0.001.
    expect_identical(fit$signif, (sum(fit$t <= fit$rss) + 1) / (permutations + 1),
                     label = label)
    summary_line <- regmatches(fit$results_text, regexpr("Probability of Rejection:[^\r]*",
                                                         fit$results_text))
    expect_identical(summary_line, sprintf("Probability of Rejection: %8.4f", fit$signif),
                     label = label)
  }
  expect_match(procrustes_fit(X, Y)$results_text, "Probability of Rejection:      NAN",
               fixed = TRUE)
})

test_that("the seed chooses the shuffles, and the thread count changes nothing", {
  pair <- example_pair()
  base <- procrustes_test(pair$X, pair$Y, permutations = 499, distribution = TRUE)
  expect_identical(base$seed, 0)
  one <- procrustes_test(pair$X, pair$Y, permutations = 499, threads = 1, distribution = TRUE)
  expect_identical(one$t, base$t)
  expect_identical(one$results_text, base$results_text)
  other <- procrustes_test(pair$X, pair$Y, permutations = 499, seed = 2^32 - 1,
                           distribution = TRUE)
  expect_identical(other$seed, 2^32 - 1)
  expect_false(identical(other$t, base$t))
  expect_identical(other$rss, base$rss)
})

test_that("the fields carry the names of X and Y, and the methods return them", {
  X <- data.frame(a = c(1, 3, 4, 2), b = c(2, 5, 4, 1), row.names = c("w", "x", "y", "z"))
  Y <- cbind(u = c(2, 1, 3, 5), v = c(4, 6, 2, 2))
  fit <- procrustes_test(X, Y, permutations = 9)
  expect_identical(dimnames(fit$Yrot), list(c("w", "x", "y", "z"), c("a", "b")))
  expect_identical(dimnames(fit$X), dimnames(fit$Yrot))
  expect_identical(dimnames(fit$rotation), list(c("u", "v"), c("a", "b")))
  expect_identical(names(residuals(fit)), c("w", "x", "y", "z"))
  expect_identical(fitted(fit), fit$Yrot)
  expect_identical(coef(fit), fit$rotation)
  # Rows from the target when only it names them.
  expect_identical(rownames(procrustes_fit(unname(as.matrix(X)), `rownames<-`(Y, 1:4))$X),
                   as.character(1:4))
  # The residuals are the distances between the two configurations, the rotation orthogonal.
  expect_equal(residuals(fit), sqrt(rowSums((fit$X - fit$Yrot)^2)))
  expect_equal(crossprod(fit$rotation), diag(2), ignore_attr = TRUE)
  expect_equal(fit$residuals_by_dimension, abs(fit$X - fit$rotated))
  expect_output(print(fit), "Based on 9 permutations \\(10 arrangements")
  expect_output(print(summary(fit)), "Number of objects: 4    Number of dimensions: 2")
  expect_s3_class(fit, c("procrustes_test", "procrustes_fit"), exact = TRUE)
})

test_that("vegan's methods take the vegan object", {
  skip_if_not_installed("vegan")
  fit <- procrustes_example()
  v <- as_vegan_protest(fit)
  expect_s3_class(v, c("protest", "procrustes"), exact = TRUE)
  # vegan computes them again from Yrot, in double.
  expect_equal(vegan:::residuals.procrustes(v), residuals(fit), tolerance = 1e-12)
  expect_output(print(v), "Procrustes Sum of Squares")
  expect_output(print(summary(v)), "Rotation matrix")
  png(tempfile(fileext = ".png"))
  on.exit(dev.off())
  expect_no_error(vegan:::plot.procrustes(v, kind = 1))
  expect_no_error(vegan:::plot.procrustes(v, kind = 2))
})
