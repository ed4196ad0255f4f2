# plot() draws both kinds for one, two and three dimensions into a PNG device.

test_that("plot draws the superimposition and the residuals for p = 1, 2 and 3", {
  set.seed(5)
  for (p in 1:3) {
    X <- matrix(rnorm(10 * p), 10, dimnames = list(paste0("site", 1:10), NULL))
    fit <- procrustes_test(X, X + matrix(rnorm(10 * p, sd = 0.3), 10), permutations = 19)
    for (kind in 1:2) {
      file <- tempfile(fileext = ".png")
      png(file, width = 480, height = 480)
      drawn <- plot(fit, kind = kind)
      dev.off()
      label <- sprintf("p = %d, kind = %d", p, kind)
      # A blank device writes a small file of one colour; a drawn one is larger.
      expect_gt(file.info(file)$size, 2000, label = label)
      if (kind == 1) {
        expect_equal(unname(drawn$heads[, ncol(drawn$heads)]), unname(fit$X[, min(p, 2)]),
                     label = label)
      } else {
        expect_identical(drawn$residuals, residuals(fit), label = label)
      }
    }
  }
  expect_error(plot(fit, kind = 3), "kind must be")
  expect_error(plot(fit, choices = c(1, 4)), "choices must name two of the 3 dimensions")
})
