# The non-symmetric fit, predict and the summary figures against vegan's procrustes(), predict()
# and summary() run now on vegan's and ade4's data.

skip_if_not_installed("vegan")
skip_if_not_installed("ade4")
suppressPackageStartupMessages(library(vegan))
data(varespec, package = "vegan")
data(varechem, package = "vegan")
data(doubs, package = "ade4")
data(macaca, package = "ade4")

sites <- function(x, axes) scores(x, display = "sites", choices = axes)
species <- rda(varespec)
chemistry <- rda(varechem, scale = TRUE)
bray <- vegdist(wisconsin(varespec))
environment <- ade4::dudi.pca(doubs$env, scannf = FALSE, nf = 3)
fish <- ade4::dudi.pca(doubs$fish, scale = FALSE, scannf = FALSE, nf = 3)
# Ordination scores are centred: shifted, the translation has figures of its own to compare.
shifted <- function(x, by) sweep(as.matrix(x), 2, by, "+")

cases <- list(
  list(name = "species and chemistry, 2 axes", X = shifted(sites(species, 1:2), c(3, -1)),
       Y = shifted(sites(chemistry, 1:2), c(-2, 5))),
  list(name = "metric scaling and chemistry, 3 axes", X = cmdscale(bray, k = 3),
       Y = shifted(sites(chemistry, 1:3), c(1, 2, 3))),
  list(name = "doubs: environment and fish, 3 axes", X = environment$li,
       Y = shifted(fish$li, c(10, -4, 0.5))),
  list(name = "macaca: the two faces", X = macaca$xy1, Y = macaca$xy2)
)

# all.equal's mean relative difference, as the other vegan tests compare.
same <- function(mine, theirs, label) {
  expect_equal(mine, theirs, tolerance = 1e-10, ignore_attr = TRUE, label = label)
}

test_that("the non-symmetric fit and predict are vegan's, scaled and not", {
  for (c in cases) for (scale in c(TRUE, FALSE)) {
    label <- paste(c$name, if (scale) "scaled" else "not scaled")
    fit <- procrustes_fit(c$X, c$Y, symmetric = FALSE, scale = scale)
    theirs <- procrustes(c$X, c$Y, scale = scale)
    for (field in c("Yrot", "X", "ss", "rotation", "translation", "scale", "xmean"))
      same(fit[[field]], theirs[[field]], paste(label, field))
    same(residuals(fit), residuals(theirs), paste(label, "residuals"))
    same(fitted(fit), fitted(theirs), paste(label, "fitted"))
    same(fitted(fit, truemean = FALSE), fitted(theirs, truemean = FALSE), label)
    mine <- summary(fit)
    vegans <- summary(theirs)
    same(mine$rmse, vegans$rmse, paste(label, "rmse"))
    same(mine$quantiles, quantile(vegans$resid), paste(label, "quantiles"))
    # New points: the target's rows moved, and points outside its cloud.
    Y <- as.matrix(c$Y)
    new <- rbind(Y[1:5, , drop = FALSE] * 1.1 + 0.2, colMeans(Y) + 3 * apply(Y, 2, sd))
    same(predict(fit, new), predict(theirs, new), paste(label, "predict"))
    same(predict(fit), predict(theirs), paste(label, "predict without newdata"))
    expect_false(fit$symmetric)
  }
})

test_that("the summary shows vegan's figures, and the symmetric summary is vegan's of protest", {
  c <- cases[[1]]
  fit <- procrustes_fit(c$X, c$Y, symmetric = FALSE)
  theirs <- procrustes(c$X, c$Y)
  shown <- capture.output(print(summary(fit)))
  expected <- capture.output(print(summary(theirs)))
  # From the counts on, the same lines but for the names vegan does not give its rotation.
  from <- function(lines) lines[grep("^Number of objects", lines):grep("^Rotation matrix", lines)]
  expect_identical(from(shown), from(expected))
  expect_match(capture.output(print(fit)), formatC(theirs$ss, digits = 4), all = FALSE,
               fixed = TRUE)
  for (c in cases) {
    test <- procrustes_test(c$X, c$Y, permutations = 9)
    protested <- summary(protest(c$X, c$Y, permutations = 9))
    same(summary(test)$rmse, protested$rmse, paste(c$name, "protest's rmse"))
    same(summary(test)$quantiles, quantile(protested$resid), paste(c$name, "protest's quantiles"))
  }
})

test_that("refusals name what is wrong", {
  c <- cases[[1]]
  fit <- procrustes_fit(c$X, c$Y, symmetric = FALSE)
  wide <- tryCatch(predict(fit, cbind(c$Y, 1)), procrustes_error = function(e) e)
  expect_identical(wide$code, 106L)
  expect_match(wide$message, "3 values a row, but the fit turns 2")
  flat <- tryCatch(procrustes_fit(c$X, matrix(1, nrow(c$X), 2), symmetric = FALSE),
                   procrustes_error = function(e) e)
  expect_identical(flat$code, 200L)
  expect_match(flat$message, "no variation")
  expect_error(procrustes_fit(c$X, c$Y, symmetric = FALSE, rotation_only = TRUE), "rotation_only")
  expect_error(procrustes_fit(c$X, c$Y, scale = FALSE), "symmetric = FALSE")
  expect_error(predict(fit, c$Y, truemean = FALSE), "truemean")
})

test_that("plot draws the non-symmetric fit as vegan's plot.procrustes: its X and Yrot", {
  c <- cases[[1]]
  fit <- procrustes_fit(c$X, c$Y, symmetric = FALSE)
  theirs <- procrustes(c$X, c$Y)
  file <- tempfile(fileext = ".png")
  png(file)
  drawn <- plot(fit)
  bars <- plot(fit, kind = 2)
  dev.off()
  same(drawn$heads, theirs$X, "the reference points")
  same(drawn$points, theirs$Yrot, "the fitted points")
  same(bars$residuals, residuals(theirs), "the residual bars")
  expect_error(plot(fit, kind = 3), "x must come from procrustes_test")
})
