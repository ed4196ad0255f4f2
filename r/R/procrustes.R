# The fit and the test: R values checked and carried to the library, its answer made an S3 object.

# A failure of the library as an R condition: tryCatch(procrustes_error = ...)
# catches it, and code and procedure say what the console program would report.
procrustes_error <- function(failure, call) {
  structure(
    class = c("procrustes_error", "error", "condition"),
    list(message = failure$message, call = call, code = failure$code,
         procedure = failure$procedure)
  )
}

# One R warning per distinct message, with how often it came, as the library
# counts them, so that a message said many times is one warning.
warn_all <- function(messages, call) {
  if (length(messages) == 0) return(invisible())
  for (said in .distinct_warnings(as.character(messages))) {
    warning(structure(
      class = c("procrustes_warning", "warning", "condition"),
      list(message = said$words, call = call, text = said$text, count = said$count)
    ))
  }
}

# X or Y as the double matrix the library takes, keeping the reader's exact
# values when they came with it.
as_configuration <- function(x, what, call) {
  if (is.data.frame(x)) {
    # as.matrix would turn the whole frame into text for one such column.
    kept <- vapply(x, function(column) is.numeric(column) || is.logical(column), TRUE)
    if (!all(kept)) {
      j <- which(!kept)[1]
      kind <- if (is.factor(x[[j]])) "a factor" else sprintf("of type %s", typeof(x[[j]]))
      stop(sprintf(paste0("%s: column %d (\"%s\") is %s; every column must hold numbers ",
                          "(labels go in the row names, strata in strata =)"),
                   what, j, names(x)[j], kind), call. = FALSE)
    }
  }
  if (is.factor(x))
    stop(sprintf("%s is a factor; give the numbers as a numeric matrix or data frame", what),
         call. = FALSE)
  x <- as.matrix(x)
  if (!is.numeric(x) && !is.logical(x))
    stop(sprintf("%s must be numeric, not %s", what, typeof(x)), call. = FALSE)
  if (length(dim(x)) != 2) stop(sprintf("%s must have two dimensions", what), call. = FALSE)
  if (storage.mode(x) != "double") storage.mode(x) <- "double"
  # As the program's reader refuses a missing value: code 106, the library's words.
  # The procedure is the R function called by its name, as the console names its procedures.
  procedure <- if (is.name(call[[1]])) as.character(call[[1]]) else "as_configuration"
  failure <- .check_finite(x, what, procedure)
  if (!is.null(failure)) stop(procrustes_error(failure$error, call))
  x
}

# The library's one table of the ranges of a request's counts: permutations, seed, threads.
count_limit <- function(what) .count_limits()[[what]]

# lower and upper: the library's limit for `what`, unless given.
whole_number <- function(x, what, lower = count_limit(what)[1], upper = count_limit(what)[2]) {
  if (!is.numeric(x) || length(x) != 1 || is.na(x) || x != round(x) || x < lower || x > upper)
    stop(sprintf("%s must be a whole number from %s to %s", what,
                 format(lower, scientific = FALSE), format(upper, scientific = FALSE)),
         call. = FALSE)
  x
}

# One label per observation for the library, or none; a factor gives its labels.
strata_labels <- function(strata) {
  if (is.null(strata)) return(character(0))
  # A column taken with df["g"] or df[, "g", drop = FALSE].
  if (is.data.frame(strata) && ncol(strata) == 1) strata <- strata[[1]]
  if (!is.atomic(strata) || length(dim(strata)) > 1)
    stop("strata must be a vector or a factor, one label per observation", call. = FALSE)
  if (anyNA(strata)) stop("strata must not hold NA: every observation needs its stratum",
                          call. = FALSE)
  # An empty or missing label is refused by the library, which names its row.
  as.character(strata)
}

true_or_false <- function(x, what) {
  if (!is.logical(x) || length(x) != 1 || is.na(x))
    stop(sprintf("%s must be TRUE or FALSE", what), call. = FALSE)
  x
}

# The library's analysis of X and Y; N arrangements, the observed one included.
run_analysis <- function(X, Y, arrangements, seed, threads, rotation_only, strata, distribution,
                         call, design = list()) {
  Xm <- as_configuration(X, "X", call)
  Ym <- as_configuration(Y, "Y", call)
  answer <- .analyze(Xm, Ym, as.integer(arrangements), seed, as.integer(threads), rotation_only,
                     strata_labels(strata), distribution, design)
  warn_all(answer$warnings, call)
  if (!is.null(answer$error)) stop(procrustes_error(answer$error, call))
  fit <- answer$fit
  # Both named: the same names in the same order, or the binding refused them.
  rows <- if (length(answer$row_names) > 0) answer$row_names
  columns <- colnames(Xm)
  dimnames(fit$X) <- dimnames(fit$Yrot) <- dimnames(fit$rotated) <-
    dimnames(fit$residuals_by_dimension) <- list(rows, columns)
  names(fit$residuals) <- names(fit$rotated_residuals) <- rows
  dimnames(fit$rotation) <- list(colnames(Ym), columns)
  fit$quantiles <- structure(fit$quantiles, names = c("Min", "1Q", "Median", "3Q", "Max"))
  fit$results_text <- answer$results_text
  fit
}

# r and m12 are the program's names; vegan's t0 and ss are kept beside them, the same values.
procrustes_fit <- function(X, Y, rotation_only = FALSE, symmetric = TRUE, scale = TRUE) {
  call <- match.call()
  true_or_false(rotation_only, "rotation_only")
  true_or_false(symmetric, "symmetric")
  true_or_false(scale, "scale")
  if (!symmetric) {
    if (rotation_only)
      stop("rotation_only is for the symmetric fit; the non-symmetric fit turns as vegan's does",
           call. = FALSE)
    return(scaled_fit(X, Y, scale, call))
  }
  if (!scale)
    stop("scale = FALSE is for the non-symmetric fit (symmetric = FALSE): the symmetric fit scales both",
         call. = FALSE)
  fit <- run_analysis(X, Y, 0L, 0, 0L, rotation_only, NULL, FALSE, call)
  structure(
    list(rotation = fit$rotation, X = fit$X, Yrot = fit$Yrot, residuals = fit$residuals,
         scale = fit$r, rotated = fit$rotated, rotated_residuals = fit$rotated_residuals,
         residuals_by_dimension = fit$residuals_by_dimension, r = fit$r, m12 = fit$m12,
         rss = fit$rss, ss = fit$m12, t0 = fit$r, rotation_only = rotation_only, turned = fit$turned,
         rmse = fit$rmse, quantiles = fit$quantiles,
         results_text = fit$results_text, call = call),
    class = "procrustes_fit"
  )
}

procrustes_test <- function(X, Y, permutations = 999, seed = NULL, threads = NULL,
                            strata = NULL, rotation_only = FALSE, distribution = FALSE,
                            within = "free", grid = NULL, mirror = FALSE, plots = NULL,
                            plots_type = "free", complete = FALSE) {
  call <- match.call()
  if (inherits(permutations, "how")) {
    if (!is.null(strata)) stop("give the strata as the how() object's blocks", call. = FALSE)
    h <- from_how(permutations)
    permutations <- h$permutations
    strata <- h$strata
    within <- h$within
    grid <- h$grid
    mirror <- h$mirror
    plots <- h$plots
    plots_type <- h$plots_type
    complete <- h$complete
  }
  design <- design_of(within, grid, mirror, plots, plots_type, complete)
  true_or_false(rotation_only, "rotation_only")
  true_or_false(distribution, "distribution")
  # permutations counts shuffles, as vegan and ade4 do; the library counts the
  # observed arrangement too. With 0 the observed one alone gives 1, as in vegan.
  whole_number(permutations, "permutations")
  arrangements <- .arrangements_of(permutations)
  if (is.null(seed)) seed <- 0
  whole_number(seed, "seed")
  # 0 asks the library for every core the process may use.
  threads <- if (is.null(threads)) 0 else whole_number(threads, "threads")
  fit <- run_analysis(X, Y, arrangements, seed, threads, rotation_only, strata, distribution,
                      call, design)
  structure(
    list(rotation = fit$rotation, X = fit$X, Yrot = fit$Yrot, residuals = fit$residuals,
         scale = fit$r, rotated = fit$rotated, rotated_residuals = fit$rotated_residuals,
         residuals_by_dimension = fit$residuals_by_dimension, r = fit$r, m12 = fit$m12,
         rss = fit$rss, ss = fit$m12, t0 = fit$r, rotation_only = rotation_only, turned = fit$turned,
         rmse = fit$rmse, quantiles = fit$quantiles,
         signif = fit$p_value,
         # An enumerated design runs every arrangement it has, not the count asked.
         permutations = as.integer(max(fit$arrangements - 1L, 0L)),
         as_good = fit$as_good,
         t = if (distribution) fit$statistics[-1] else NULL,
         strata = strata, seed = fit$seed,
         results_text = fit$results_text, call = call),
    class = c("procrustes_test", "procrustes_fit")
  )
}

results_text <- function(x) {
  if (!inherits(x, "procrustes_fit")) stop("x must come from procrustes_fit or procrustes_test")
  x$results_text
}

# vegan's procrustes(X, Y, scale, symmetric = FALSE), every figure from the library.
scaled_fit <- function(X, Y, scale, call) {
  Xm <- as_configuration(X, "X", call)
  Ym <- as_configuration(Y, "Y", call)
  fit <- .fit_target(Xm, Ym, scale)
  warn_all(fit$warnings, call)
  if (!is.null(fit$error)) stop(procrustes_error(fit$error, call))
  rows <- if (length(fit$row_names) > 0) fit$row_names
  columns <- colnames(Xm)
  dimnames(fit$X) <- dimnames(fit$Yrot) <- dimnames(fit$fitted) <- list(rows, columns)
  names(fit$residuals) <- rows
  dimnames(fit$rotation) <- list(colnames(Ym), columns)
  names(fit$xmean) <- columns
  names(fit$ymean) <- colnames(Ym)
  fit$translation <- matrix(fit$translation, nrow = 1, dimnames = list(NULL, columns))
  fit$quantiles <- structure(fit$quantiles, names = c("Min", "1Q", "Median", "3Q", "Max"))
  structure(
    list(Yrot = fit$Yrot, X = fit$X, ss = fit$ss, rotation = fit$rotation,
         translation = fit$translation, scale = fit$scale, xmean = fit$xmean, ymean = fit$ymean,
         symmetric = FALSE, scaled = scale, residuals = fit$residuals, rmse = fit$rmse,
         quantiles = fit$quantiles, fitted = fit$fitted, document = fit$document, call = call),
    class = "procrustes_scaled_fit"
  )
}
