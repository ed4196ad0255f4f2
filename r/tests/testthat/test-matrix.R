# procrustes_matrix: every pair i < j, the i-th the reference, each the bits of its lone test.

test_that("the table holds each pair's lone test and the m12 matrix its m12 on both sides", {
  set.seed(8)
  base <- matrix(rnorm(40), 20)
  configurations <- list(a = base, b = base + rnorm(40, sd = 0.5), c = matrix(rnorm(40), 20),
                         d = base %*% matrix(c(0, 1, -1, 0), 2))
  groups <- rep(1:2, 10)
  for (options in list(list(), list(strata = groups, rotation_only = TRUE))) {
    all_pairs <- do.call(procrustes_matrix,
                         c(list(configurations, permutations = 99, seed = 11), options))
    expect_identical(all_pairs$table$reference, c("a", "a", "a", "b", "b", "c"))
    expect_identical(all_pairs$table$target, c("b", "c", "d", "c", "d", "d"))
    for (row in seq_len(nrow(all_pairs$table))) {
      r <- all_pairs$table[row, ]
      one <- do.call(procrustes_test, c(list(configurations[[r$reference]],
                                             configurations[[r$target]], permutations = 99,
                                             seed = 11), options))
      expect_identical(c(r$m12, r$r, r$rss, r$p), c(one$ss, one$t0, one$rss, one$signif))
      expect_identical(all_pairs$m12[r$target, r$reference], one$ss)
      expect_identical(all_pairs$m12[r$reference, r$target], one$ss)
    }
    # d is a turned copy of a: no shuffle as good, and the fraction 1/100 itself.
    expect_identical(all_pairs$table$p[3], 1 / 100)
    # The library adjusts in extended precision, R's p.adjust in double.
    expect_equal(all_pairs$table$p_holm, p.adjust(all_pairs$table$p, "holm"), tolerance = 1e-15)
    expect_equal(all_pairs$table$p_bh, p.adjust(all_pairs$table$p, "BH"), tolerance = 1e-15)
    expect_identical(unname(diag(all_pairs$m12)), rep(0, 4))
  }
  expect_output(print(all_pairs), "4 configurations, 6 pairs, 99 permutations each, seed 11")
})

test_that("a failing pair is a procrustes_error, bad lists are refused", {
  flat <- matrix(1, 5, 2)
  e <- tryCatch(procrustes_matrix(list(matrix(rnorm(10), 5), matrix(rnorm(10), 5), flat),
                                  permutations = 9),
                procrustes_error = function(e) e)
  expect_identical(c(e$code, e$procedure), c(200L, "Standardize"))
  expect_error(procrustes_matrix(list(flat)), "two or more")
  expect_error(procrustes_matrix(list(a = flat, b = letters[1:10])),
               "configuration \"b\" must be numeric")
})
