# Every pair of a list of configurations: the library's many-pairs analysis, as a table and
# the matrix of m12.

procrustes_matrix <- function(configurations, permutations = 999, seed = NULL, threads = NULL,
                              strata = NULL, rotation_only = FALSE) {
  call <- match.call()
  if (!is.list(configurations) || is.data.frame(configurations) || length(configurations) < 2)
    stop("configurations must be a list of two or more configurations", call. = FALSE)
  k <- length(configurations)
  labels <- names(configurations)
  if (is.null(labels) || any(!nzchar(labels))) labels <- as.character(seq_len(k))
  true_or_false(rotation_only, "rotation_only")
  whole_number(permutations, "permutations")
  if (is.null(seed)) seed <- 0
  whole_number(seed, "seed")
  threads <- if (is.null(threads)) 0 else whole_number(threads, "threads")
  matrices <- lapply(seq_len(k), function(i) {
    as_configuration(configurations[[i]], sprintf("configuration \"%s\"", labels[i]), call)
  })
  answer <- .analyze_pairs(matrices, labels, .arrangements_of(permutations), seed,
                           as.integer(threads), rotation_only, strata_labels(strata))
  warn_all(answer$warnings, call)
  if (!is.null(answer$error)) stop(procrustes_error(answer$error, call))
  table <- data.frame(
    reference = labels[answer$reference], target = labels[answer$target], m12 = answer$m12,
    r = answer$r, rss = answer$rss,
    p = answer$p, p_holm = answer$holm,
    p_bh = answer$bh, stringsAsFactors = FALSE
  )
  m12 <- answer$m12_matrix
  dimnames(m12) <- list(labels, labels)
  structure(
    list(table = table, m12 = m12, permutations = as.integer(permutations), seed = seed,
         rotation_only = rotation_only, strata = strata, call = call),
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
