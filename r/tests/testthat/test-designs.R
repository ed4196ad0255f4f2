# Permutation designs against vegan's protest() and permute's counts, computed here.

skip_if_not_installed("vegan")
skip_if_not_installed("permute")
suppressPackageStartupMessages(library(vegan))
data(varespec, package = "vegan")
data(varechem, package = "vegan")

sites <- function(x, axes) scores(x, display = "sites", choices = axes)
# 24 sites; minor axes relate weakly, so that many arrangements fit as well.
X <- sites(rda(varespec), 3:4)
Y <- sites(rda(varechem, scale = TRUE), 5:6)
vegan_p <- function(control) {
  suppressMessages(protest(X, Y, permutations = control))
}

test_that("an enumerated design gives vegan's P to the last digit", {
  plots <- factor(rep(1:4, each = 6))
  cases <- list(
    list(name = "series", args = list(within = "series"),
         how = how(within = Within("series"), complete = TRUE)),
    list(name = "series, mirrored", args = list(within = "series", mirror = TRUE),
         how = how(within = Within("series", mirror = TRUE), complete = TRUE)),
    list(name = "grid 4 x 6", args = list(within = "grid", grid = c(4, 6)),
         how = how(within = Within("grid", nrow = 4, ncol = 6), complete = TRUE)),
    list(name = "grid 4 x 6, mirrored", args = list(within = "grid", grid = c(4, 6), mirror = TRUE),
         how = how(within = Within("grid", nrow = 4, ncol = 6, mirror = TRUE), complete = TRUE)),
    list(name = "series plots, rows series",
         args = list(within = "series", plots = plots, plots_type = "series", complete = TRUE),
         how = how(within = Within("series"), plots = Plots(plots, type = "series"),
                   complete = TRUE)),
    list(name = "free plots, rows fixed",
         args = list(within = "none", plots = plots, plots_type = "free"),
         how = how(within = Within("none"), plots = Plots(plots, type = "free"), complete = TRUE)),
    list(name = "series within blocks",
         args = list(within = "series", strata = rep(c("a", "b"), each = 12)),
         how = how(within = Within("series"), blocks = factor(rep(1:2, each = 12)),
                   complete = TRUE))
  )
  for (c in cases) {
    theirs <- vegan_p(c$how)
    mine <- do.call(procrustes_test, c(list(X, Y, permutations = 999), c$args))
    expect_identical(mine$permutations, theirs$permutations, label = c$name)
    expect_identical(mine$signif, theirs$signif, label = c$name)
    expect_gt(mine$as_good, 0)
    # The same design given as the how() object.
    expect_identical(procrustes_test(X, Y, permutations = c$how)$signif, theirs$signif,
                     label = paste(c$name, "from how()"))
  }
})

test_that("plots designs count permute's arrangements", {
  plots <- factor(rep(1:3, each = 4))
  designs <- list(
    list(args = list(within = "free", plots_type = "free"),
         how = how(within = Within("free"), plots = Plots(plots, type = "free"))),
    list(args = list(within = "series", plots_type = "free"),
         how = how(within = Within("series"), plots = Plots(plots, type = "free"))),
    list(args = list(within = "series", mirror = TRUE, plots_type = "series"),
         how = how(within = Within("series", mirror = TRUE), plots = Plots(plots, type = "series"))),
    list(args = list(within = "none", plots_type = "series"),
         how = how(within = Within("none"), plots = Plots(plots, type = "series"))),
    list(args = list(within = "grid", grid = c(2, 2), plots_type = "free"),
         how = how(within = Within("grid", nrow = 2, ncol = 2), plots = Plots(plots, type = "free")))
  )
  Z <- X[1:12, ]
  W <- Y[1:12, ]
  for (d in designs) {
    label <- paste(names(d$args), d$args, collapse = ", ")
    setMaxperm(d$how) <- 10^6
    count <- numPerms(12, d$how)
    expect_equal(nrow(allPerms(12, d$how)) + 1, count, label = label)
    fit <- do.call(procrustes_test, c(list(Z, W, permutations = 10^6, complete = TRUE,
                                           plots = plots), d$args))
    expect_equal(fit$permutations + 1, count, label = label)
  }
})

test_that("a drawn design's P lies within Monte-Carlo error of vegan's", {
  # Too many arrangements to enumerate at these counts, on both sides.
  plots <- factor(rep(1:4, each = 6))
  set.seed(11)
  theirs <- protest(X, Y, permutations = how(within = Within("free"),
                                             plots = Plots(plots, type = "free"), nperm = 9999))
  mine <- procrustes_test(X, Y, permutations = 9999, plots = plots, plots_type = "free")
  expect_identical(mine$permutations, 9999L)
  p <- theirs$signif
  expect_lt(abs(mine$signif - p), 4 * sqrt(2 * p * (1 - p) / 9999))
  # A 20 x 20 mirrored grid: 1600 arrangements, 999 drawn, against its exact P.
  set.seed(5)
  A <- matrix(rnorm(800), 400)
  B <- A + matrix(rnorm(800, sd = 16), 400)
  exact <- suppressMessages(protest(A, B, permutations = how(
    within = Within("grid", nrow = 20, ncol = 20, mirror = TRUE), complete = TRUE)))
  drawn <- procrustes_test(A, B, permutations = 999, within = "grid", grid = c(20, 20),
                           mirror = TRUE)
  expect_identical(drawn$permutations, 999L)
  q <- exact$signif
  expect_gt(q, 0.01)
  expect_lt(abs(drawn$signif - q), 4 * sqrt(q * (1 - q) / 999) + 1 / 1000)
})

test_that("a design gives the same bits on one core and on all", {
  plots <- factor(rep(1:6, each = 4))
  for (args in list(list(within = "series", mirror = TRUE, permutations = 20),
                    list(within = "grid", grid = c(4, 6), permutations = 999),
                    list(plots = plots, within = "series", permutations = 2999))) {
    one <- do.call(procrustes_test, c(list(X, Y, threads = 1, distribution = TRUE), args))
    all <- do.call(procrustes_test, c(list(X, Y, distribution = TRUE), args))
    expect_identical(one$t, all$t)
    expect_identical(one$as_good, all$as_good)
    expect_gt(length(unique(one$t)), 10)
  }
})

test_that("a design that cannot be laid out is refused in words", {
  expect_error(procrustes_test(X, Y, within = "grid", grid = c(5, 5)),
               "a grid of 5 x 5 needs 25 observations")
  expect_error(procrustes_test(X, Y, within = "grid"), "needs grid = c\\(nrow, ncol\\)")
  expect_error(procrustes_test(X, Y, permutations = how(within = Within("series"),
                                                        plots = Plots(factor(rep(1:4, each = 6)),
                                                                      mirror = TRUE))),
               "mirror = TRUE")
})
