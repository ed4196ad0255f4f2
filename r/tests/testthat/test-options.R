# rotation_only and strata, against a double-precision fit and vegan's restricted permutations.

# The best proper rotation of the standardised Y onto the standardised X in double precision:
# the SVD's sign turned at the least singular value where V U' is a reflection.
proper_fit <- function(X, Y) {
  standardise <- function(m) {
    m <- scale(m, scale = FALSE)
    m / sqrt(sum(m^2))
  }
  X <- standardise(X)
  Y <- standardise(Y)
  s <- svd(crossprod(X, Y))
  d <- rep(1, length(s$d))
  if (det(s$v %*% t(s$u)) < 0) d[which.min(s$d)] <- -1
  H <- s$v %*% diag(d, length(d)) %*% t(s$u)
  Yrot <- Y %*% H
  list(rotation = H, Yrot = Yrot, r = sum(d * s$d), rss = sum((X - Yrot)^2))
}

test_that("rotation_only gives the best proper rotation", {
  set.seed(9)
  X <- matrix(rnorm(60), 20)
  turn <- qr.Q(qr(matrix(rnorm(9), 3)))
  if (det(turn) < 0) turn[, 1] <- -turn[, 1]
  cases <- list(
    list(name = "a mirror image with noise", X = X,
         Y = X %*% diag(c(1, -1, 1)) + rnorm(60, sd = 0.1)),
    list(name = "a turned copy with noise", X = X, Y = X %*% turn + rnorm(60, sd = 0.1)),
    list(name = "one dimension, reversed", X = matrix(1:5), Y = matrix(5:1))
  )
  for (c in cases) {
    fit <- procrustes_fit(c$X, c$Y, rotation_only = TRUE)
    free <- procrustes_fit(c$X, c$Y)
    expected <- proper_fit(c$X, c$Y)
    # The decomposition keeps its scalars in 40-bit reals: orthogonal to about 1e-12.
    expect_equal(det(fit$rotation), 1, tolerance = 1e-10, label = c$name)
    expect_equal(fit$rotation, expected$rotation, tolerance = 1e-10, ignore_attr = TRUE,
                 label = c$name)
    expect_equal(fit$rotated, expected$Yrot, tolerance = 1e-10, ignore_attr = TRUE,
                 label = c$name)
    expect_equal(c(fit$t0, fit$rss), c(expected$r, expected$rss), tolerance = 1e-10,
                 label = c$name)
    expect_gte(fit$rss, free$rss)
    expect_identical(fit$turned > 0, det(free$rotation) < 0, label = c$name)
  }
  # In one dimension the only rotation is 1: S = -1, m12 stays 0, the residual sum of squares 4.
  reversed <- procrustes_test(matrix(1:5), matrix(5:1), permutations = 9, rotation_only = TRUE)
  expect_equal(c(reversed$t0, reversed$ss, reversed$rss), c(-1, 0, 4), tolerance = 1e-10)
})

test_that("strata restrict the shuffles as vegan's blocks do", {
  skip_if_not_installed("vegan")
  set.seed(10)
  # Two groups far apart: shuffles within them keep most of the fit, so the restricted test
  # is much less significant than the free one.
  groups <- rep(c("a", "b", "c"), each = 10)
  offset <- matrix(rep(c(0, 5, 10), each = 10), 30, 2)
  X <- offset + matrix(rnorm(60), 30)
  Y <- offset + matrix(rnorm(60), 30)
  B <- 9999
  ours <- procrustes_test(X, Y, permutations = B, strata = groups, distribution = TRUE)
  set.seed(11)
  theirs <- vegan::protest(X, Y, permutations = permute::how(nperm = B,
                                                             blocks = factor(groups)))
  p <- max((ours$signif + theirs$signif) / 2, 1 / (B + 1))
  expect_lt(abs(ours$signif - theirs$signif), 4 * sqrt(2 * p * (1 - p) / B) + 1 / (B + 1))
  expect_gt(ours$signif, procrustes_test(X, Y, permutations = B)$signif)
  # One stratum of every row is the plain test, bit for bit; a stratum per row never moves.
  plain <- procrustes_test(X, Y, permutations = 99, distribution = TRUE)
  expect_identical(procrustes_test(X, Y, permutations = 99, strata = rep(1, 30),
                                   distribution = TRUE)$t, plain$t)
  expect_identical(procrustes_test(X, Y, permutations = 99, strata = 1:30)$signif, 1)
  expect_output(print(ours), "within 3 strata")
  # A factor, or the one column of a data frame, gives its labels.
  named <- factor(groups, labels = c("low", "mid", "high"))
  for (given in list(named, data.frame(g = named), data.frame(g = named, h = 1)["g"]))
    expect_identical(procrustes_test(X, Y, permutations = 99, strata = given,
                                     distribution = TRUE)$t,
                     procrustes_test(X, Y, permutations = 99, strata = as.character(named),
                                     distribution = TRUE)$t)
})
