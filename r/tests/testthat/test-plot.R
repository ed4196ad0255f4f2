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
  expect_error(plot(fit, kind = 4), "kind must be 1 \\(the superimposition\\), 2 \\(the residuals\\) or 3")
  expect_error(plot(fit, kind = 3), "distribution = TRUE")
  expect_error(plot(procrustes_fit(X, X * 2), kind = 3), "x must come from procrustes_test")
  expect_error(plot(fit, choices = c(1, 4)), "choices must name two of the 3 dimensions")
})

# The calls a recorded picture holds, by their C routine: each a list of its arguments.
drawn_calls <- function(picture, routine) {
  calls <- Filter(function(e) identical(e[[2]][[1]]$name, routine), picture[[1]])
  lapply(calls, function(e) as.list(e[[2]])[-1])
}

# Draws f() into a PNG (kept beside the console program, to be looked at) and records it.
recorded <- function(name, f) {
  binary <- Sys.getenv("PROCRUSTES_BINARY")
  folder <- if (nzchar(binary)) file.path(dirname(binary), "test-output") else tempdir()
  dir.create(folder, showWarnings = FALSE)
  png(file.path(folder, sprintf("r-plot-%s.png", name)), width = 560, height = 420)
  on.exit(dev.off())
  dev.control("enable")
  value <- f()
  list(value = value, picture = recordPlot())
}

test_that("the distribution is every arrangement's statistic, the observed one marked and P written", {
  set.seed(8)
  X <- matrix(rnorm(40), 20)
  Y <- X + matrix(rnorm(40, sd = 1.5), 20)
  test <- procrustes_test(X, Y, permutations = 199, seed = 3, distribution = TRUE)
  stats <- procrustes_permustats(test)
  expect_identical(unname(stats$statistic), test$rss)
  expect_identical(stats$permutations, test$t)
  expect_length(stats$permutations, 199)
  for (case in list(list(name = "hist", f = function() hist(stats)),
                    list(name = "kind-3", f = function() plot(test, kind = 3)))) {
    shown <- recorded(case$name, case$f)
    bars <- drawn_calls(shown$picture, "C_rect")
    expect_length(bars, 1)
    heights <- bars[[1]][[4]]
    expect_equal(sum(heights), 200, label = case$name)  # every arrangement, the observed one too
    expect_identical(as.numeric(heights), as.numeric(shown$value$counts), label = case$name)
    lines <- drawn_calls(shown$picture, "C_abline")
    expect_identical(lines[[1]][[4]], test$rss, label = case$name)  # abline(v = observed)
    # P from the statistics themselves: those at most the observed one, and it, of all.
    p <- (sum(test$t <= test$rss) + 1) / 200
    expect_equal(test$signif, p)
    title <- unlist(lapply(drawn_calls(shown$picture, "C_title"), `[[`, 1))
    expect_true(any(startsWith(title, sprintf("P = %s (%d of 199", format(p, digits = 4), test$as_good))),
                label = paste(case$name, paste(title, collapse = " | ")))
  }
  expect_output(print(stats), sprintf("199 permutations; %d of them", test$as_good))
  expect_error(procrustes_permustats(procrustes_test(X, Y, permutations = 9)), "distribution = TRUE")
})

test_that("density, qqnorm and boxplot of the statistics are vegan's of a permustats", {
  skip_if_not_installed("vegan")
  set.seed(9)
  X <- matrix(rnorm(60), 20)
  test <- procrustes_test(X, X + rnorm(60), permutations = 99, distribution = TRUE)
  ours <- procrustes_permustats(test)
  # vegan's own object of the same figures, its method's density.
  theirs <- structure(list(statistic = ours$statistic, permutations = ours$permutations,
                           alternative = "less"), class = "permustats")
  png(tempfile(fileext = ".png"))
  on.exit(dev.off())
  for (observed in c(TRUE, FALSE)) {
    expect_identical(density(ours, observed = observed)$y,
                     vegan:::density.permustats(theirs, observed = observed)$y)
    # The same points; vegan's keep the statistic's name on the observed one.
    expect_identical(lapply(qqnorm(ours, observed = observed), unname),
                     lapply(vegan:::qqnorm.permustats(theirs, observed = observed), unname))
  }
  expect_identical(boxplot(ours)$stats, vegan:::boxplot.permustats(theirs)$stats)
  expect_s3_class(density(ours), "density")
})
