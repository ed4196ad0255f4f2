# Every pair of a list of configurations: the test of each pair and the table of all.

# Until the library has the many-pairs analysis, one call of the test per pair
# i < j, the i-th as the reference; the adjustments are R's own p.adjust.
procrustes_matrix <- function(configurations, permutations = 999, seed = NULL, threads = NULL) {
  call <- match.call()
  if (!is.list(configurations) || is.data.frame(configurations) || length(configurations) < 2)
    stop("configurations must be a list of two or more configurations", call. = FALSE)
  k <- length(configurations)
  labels <- names(configurations)
  if (is.null(labels) || any(!nzchar(labels))) labels <- as.character(seq_len(k))
  pairs <- utils::combn(k, 2)
  tests <- lapply(seq_len(ncol(pairs)), function(column) {
    i <- pairs[1, column]
    j <- pairs[2, column]
    withCallingHandlers(
      procrustes_test(configurations[[i]], configurations[[j]], permutations = permutations,
                      seed = seed, threads = threads),
      procrustes_error = function(e) {
        e$message <- sprintf("%s against %s: %s", labels[j], labels[i], e$message)
        e$call <- call
        stop(e)
      }
    )
  })
  table <- data.frame(
    reference = labels[pairs[1, ]], target = labels[pairs[2, ]],
    m12 = vapply(tests, `[[`, numeric(1), "ss"),
    r = vapply(tests, `[[`, numeric(1), "t0"),
    rss = vapply(tests, `[[`, numeric(1), "rss"),
    p = vapply(tests, `[[`, numeric(1), "signif"),
    stringsAsFactors = FALSE
  )
  table$p_holm <- stats::p.adjust(table$p, method = "holm")
  table$p_bh <- stats::p.adjust(table$p, method = "BH")
  # m12 is symmetric: each pair is fitted once and shown on both sides.
  m12 <- matrix(0, k, k, dimnames = list(labels, labels))
  m12[cbind(pairs[1, ], pairs[2, ])] <- table$m12
  m12[cbind(pairs[2, ], pairs[1, ])] <- table$m12
  structure(
    list(table = table, m12 = m12, permutations = as.integer(permutations),
         seed = tests[[1]]$seed, call = call),
    class = "procrustes_matrix"
  )
}

print.procrustes_matrix <- function(x, digits = max(3, getOption("digits") - 3), ...) {
  cat("\nCall:\n", paste(deparse(x$call), collapse = "\n"), "\n\n", sep = "")
  cat(sprintf("%d configurations, %d pairs, %d permutations each, seed %s\n\n",
              nrow(x$m12), nrow(x$table), x$permutations, format(x$seed, scientific = FALSE)))
  print(x$table, digits = digits, row.names = FALSE, ...)
  cat("\nm12:\n")
  print(x$m12, digits = digits, ...)
  cat("\n")
  invisible(x)
}
