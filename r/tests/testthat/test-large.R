# A million observations with 999 shuffles, against vegan's symmetric fit; run where
# PROCRUSTES_LARGE_TESTS is set (ctest's "large" tests), not by R CMD check.

test_that("a 1,000,000 x 3 pair is tested, with vegan's ss", {
  skip_if(Sys.getenv("PROCRUSTES_LARGE_TESTS") == "", "the large tests are ctest's")
  skip_if_not_installed("vegan")
  set.seed(1906)
  n <- 1e6
  X <- matrix(runif(3 * n, -1, 1), n, 3)
  Q <- qr.Q(qr(matrix(rnorm(9), 3, 3)))
  Y <- 2 * X %*% Q + matrix(rnorm(3 * n, sd = 0.8), n, 3)
  fit <- procrustes_test(X, Y, permutations = 999)
  plain <- vegan::procrustes(X, Y, symmetric = TRUE)
  expect_equal(fit$ss, plain$ss, tolerance = 1e-10)
  expect_equal(fit$X, plain$X, tolerance = 1e-10, ignore_attr = TRUE)
  # A million related observations: no shuffle comes near the observed fit.
  expect_identical(c(fit$as_good, fit$signif), c(0, 0.001))
  expect_identical(nrow(fit$Yrot), as.integer(n))
})
