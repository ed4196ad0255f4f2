# procrustes_matrix: every pair i < j, the i-th the reference, with p.adjust's adjustments.

test_that("the table holds each pair's test and the m12 matrix its m12 on both sides", {
  set.seed(8)
  base <- matrix(rnorm(40), 20)
  configurations <- list(a = base, b = base + rnorm(40, sd = 0.5), c = matrix(rnorm(40), 20),
                         d = base %*% matrix(c(0, 1, -1, 0), 2))
  all_pairs <- procrustes_matrix(configurations, permutations = 99, seed = 11)
  expect_identical(all_pairs$table$reference, c("a", "a", "a", "b", "b", "c"))
  expect_identical(all_pairs$table$target, c("b", "c", "d", "c", "d", "d"))
  for (row in seq_len(nrow(all_pairs$table))) {
    r <- all_pairs$table[row, ]
    one <- procrustes_test(configurations[[r$reference]], configurations[[r$target]],
                           permutations = 99, seed = 11)
    expect_identical(c(r$m12, r$r, r$rss, r$p), c(one$ss, one$t0, one$rss, one$signif))
    expect_identical(all_pairs$m12[r$target, r$reference], one$ss)
    expect_identical(all_pairs$m12[r$reference, r$target], one$ss)
  }
  expect_identical(all_pairs$table$p_holm, p.adjust(all_pairs$table$p, "holm"))
  expect_identical(all_pairs$table$p_bh, p.adjust(all_pairs$table$p, "BH"))
  expect_identical(unname(diag(all_pairs$m12)), rep(0, 4))
  expect_output(print(all_pairs), "4 configurations, 6 pairs, 99 permutations each, seed 11")
})

test_that("a failure names its pair", {
  flat <- matrix(1, 5, 2)
  e <- tryCatch(procrustes_matrix(list(matrix(rnorm(10), 5), matrix(rnorm(10), 5), flat),
                                  permutations = 9),
                procrustes_error = function(e) e)
  expect_identical(e$code, 200L)
  expect_match(conditionMessage(e), "^3 against 1: ")
  expect_error(procrustes_matrix(list(flat)), "two or more")
})
