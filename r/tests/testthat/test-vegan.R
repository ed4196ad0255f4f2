# Agreement with vegan's procrustes()/protest() and ade4's procuste.randtest() on vegan's data.

skip_if_not_installed("vegan")
skip_if_not_installed("ade4")
suppressPackageStartupMessages(library(vegan))
data(varespec, package = "vegan")
data(varechem, package = "vegan")

sites <- function(x, axes) scores(x, display = "sites", choices = axes)
species <- rda(varespec)
chemistry <- rda(varechem, scale = TRUE)
bray <- vegdist(wisconsin(varespec))
data(doubs, package = "ade4")
data(macaca, package = "ade4")
environment <- ade4::dudi.pca(doubs$env, scannf = FALSE, nf = 3)
fish <- ade4::dudi.pca(doubs$fish, scale = FALSE, scannf = FALSE, nf = 3)

cases <- list(
  list(name = "species and chemistry, 2 axes", X = sites(species, 1:2),
       Y = sites(chemistry, 1:2)),
  list(name = "metric scaling and chemistry, 3 axes", X = cmdscale(bray, k = 3),
       Y = sites(chemistry, 1:3)),
  list(name = "species and metric scaling, 4 axes", X = sites(species, 1:4),
       Y = cmdscale(bray, k = 4)),
  # A weak relation, so that the probabilities are far from their smallest value.
  list(name = "minor axes, a weak fit", X = sites(species, 3:4), Y = sites(chemistry, 5:6)),
  list(name = "doubs: environment and fish, 3 axes", X = environment$li, Y = fish$li),
  list(name = "macaca: the two faces", X = macaca$xy1, Y = macaca$xy2)
)

test_that("the fit is vegan's protest, and vegan's methods agree on the converted object", {
  for (c in cases) {
    fit <- procrustes_test(c$X, c$Y, permutations = 99)
    set.seed(1)
    tested <- protest(c$X, c$Y, permutations = 99)
    converted <- as_vegan_protest(fit)
    expect_equal(c(fit$ss, fit$t0, fit$scale), c(tested$ss, tested$t0, tested$scale),
                 tolerance = 1e-10, label = c$name)
    # vegan's matrices carry scale()'s attributes, and no names for its rotation.
    for (field in c("X", "Yrot", "rotation"))
      expect_equal(fit[[field]], tested[[field]], tolerance = 1e-10, ignore_attr = TRUE,
                   label = paste(c$name, field))
    expect_equal(residuals(fit), residuals(tested), tolerance = 1e-10, ignore_attr = TRUE,
                 label = c$name)
    expect_equal(fitted(fit), fitted(tested), tolerance = 1e-10, ignore_attr = TRUE,
                 label = c$name)
    expect_equal(summary(fit)$quantiles, quantile(residuals(tested)), tolerance = 1e-10,
                 ignore_attr = TRUE, label = c$name)
    for (field in c("Yrot", "X", "ss", "rotation", "translation", "scale", "xmean", "t0"))
      expect_equal(converted[[field]], tested[[field]], tolerance = 1e-10, ignore_attr = TRUE,
                   label = paste(c$name, "as_vegan_protest", field))
    mine <- summary(converted)
    theirs <- summary(tested)
    for (field in c("ss", "resid", "rmse", "rotation", "translation", "scale"))
      expect_equal(mine[[field]], theirs[[field]], tolerance = 1e-10, ignore_attr = TRUE,
                   label = paste(c$name, "vegan's summary", field))
    expect_equal(residuals(converted), residuals(tested), tolerance = 1e-10, ignore_attr = TRUE)
    expect_equal(fitted(converted), fitted(tested), tolerance = 1e-10, ignore_attr = TRUE)
    # The analysis's own turned target is vegan's rotation without the scale factor.
    plain <- procrustes(c$X, c$Y, symmetric = TRUE, scale = FALSE)
    expect_equal(fit$rss, plain$ss, tolerance = 1e-10, label = c$name)
    expect_equal(fit$rotated, plain$Yrot, tolerance = 1e-10, ignore_attr = TRUE, label = c$name)
    expect_equal(fit$rotated_residuals, residuals(plain), tolerance = 1e-10, ignore_attr = TRUE,
                 label = c$name)
    expect_identical(rownames(fit$Yrot), rownames(as.matrix(c$X)))
  }
})

test_that("at the fewest shuffles as good, the probability is vegan's own double", {
  # So close a fit that no shuffle comes near it.
  X <- sites(species, 1:2)
  set.seed(4)
  Y <- X + rnorm(length(X), sd = 0.01)
  fit <- procrustes_test(X, Y, permutations = 999)
  tested <- protest(X, Y, permutations = 999)
  expect_identical(c(fit$as_good, tested$signif), c(0, 0.001))
  expect_identical(fit$signif, tested$signif)
  expect_identical(as_vegan_protest(fit)$signif, tested$signif)
})

test_that("the probability lies within the Monte-Carlo error of vegan's and ade4's", {
  B <- 9999
  for (c in cases) {
    ours <- procrustes_test(c$X, c$Y, permutations = B)$signif
    set.seed(2)
    theirs <- protest(c$X, c$Y, permutations = B)$signif
    set.seed(3)
    randtest <- ade4::procuste.randtest(as.data.frame(c$X), as.data.frame(c$Y), nrepet = B)
    expect_equal(randtest$obs, procrustes_fit(c$X, c$Y)$t0, tolerance = 1e-10, label = c$name)
    for (other in c(vegan = theirs, ade4 = randtest$pvalue)) {
      # Two independent estimates of one probability: the standard error of
      # their difference, at least that of a probability near 1 / (B + 1).
      p <- max((ours + other) / 2, 1 / (B + 1))
      expect_lt(abs(ours - other), 4 * sqrt(2 * p * (1 - p) / B) + 1 / (B + 1),
                label = c$name)
    }
  }
})

# The first two axes of a PCA, each scaled to a sum of squares of 1, against
# themselves and turned: the two singular values of their cross-product are
# equal, which once kept svdcmp from converging (m12 = 1, P = 1).
equal_axes <- function(data, scale) {
  x <- prcomp(data, scale. = scale)$x[, 1:2]
  sweep(x, 2, sqrt(colSums(x^2)), "/")
}
turn <- function(x, angle) x %*% matrix(c(cos(angle), sin(angle), -sin(angle), cos(angle)), 2)

test_that("equal axes against themselves or turned are vegan's perfect fit", {
  data(doubs, package = "ade4")
  data(dune, package = "vegan")
  axes <- list(doubs = equal_axes(doubs$env, TRUE), dune = equal_axes(dune, FALSE),
               varespec = equal_axes(varespec, FALSE))
  for (name in names(axes)) {
    X <- axes[[name]]
    for (Y in list(X, turn(X, pi / 2))) {
      fit <- expect_no_warning(procrustes_test(X, Y, permutations = 99))
      set.seed(4)
      theirs <- protest(X, Y, permutations = 99)
      expect_equal(fit$ss, theirs$ss, tolerance = 1e-10, label = name)
      expect_lt(abs(fit$ss), 1e-10)
      expect_equal(fit$signif, theirs$signif, tolerance = 1e-10, label = name)
      expect_equal(fit$signif, 1 / 100, tolerance = 1e-10, label = name)
    }
  }
  # Exact turns of them, where about one in ten once failed.
  set.seed(5)
  for (name in names(axes)) {
    for (angle in runif(40, 0, 2 * pi)) {
      Y <- turn(axes[[name]], angle)
      fit <- expect_no_warning(procrustes_fit(axes[[name]], Y))
      plain <- procrustes(axes[[name]], Y, symmetric = TRUE)
      expect_equal(fit$ss, plain$ss, tolerance = 1e-10, label = name)
      expect_lt(abs(fit$ss), 1e-10)
    }
  }
})
