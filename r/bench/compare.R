# procrustes_test against vegan's protest() and ade4's procuste.randtest(), in one R process.
#
#   Rscript r/bench/compare.R [LIBRARY_DIR] [n p permutations]
#
# LIBRARY_DIR holds the installed package (ctest puts it in build/r/library). Prints the wall
# time of each, best of a few runs, and the ratios, as the table of BENCHMARKS.md.
args <- commandArgs(trailingOnly = TRUE)
if (length(args) >= 1) .libPaths(c(args[1], .libPaths()))
shape <- if (length(args) >= 4) as.numeric(args[2:4]) else c(500, 3, 9999)
n <- shape[1]
p <- shape[2]
B <- shape[3]
suppressPackageStartupMessages({
  library(procrustes)
  library(vegan)
  library(ade4)
})

# Uniform values with six decimals, the shape of the program's own benchmark.
set.seed(20)
X <- round(matrix(runif(n * p), n), 6)
Y <- round(X + matrix(runif(n * p, -0.5, 0.5), n), 6)

# Sys.time() has microseconds; system.time() only milliseconds, coarse for a run of 7 ms.
best <- function(runs, expr) {
  expr <- substitute(expr)
  frame <- parent.frame()
  times <- vapply(seq_len(runs), function(i) {
    started <- Sys.time()
    eval(expr, frame)
    as.numeric(Sys.time() - started, units = "secs")
  }, numeric(1))
  min(times)
}

ours_all <- best(15, procrustes_test(X, Y, permutations = B))
ours_one <- best(15, procrustes_test(X, Y, permutations = B, threads = 1))
vegan_time <- best(3, protest(X, Y, permutations = B))
ade4_time <- best(3, procuste.randtest(as.data.frame(X), as.data.frame(Y), nrepet = B))

cat(sprintf("%d x %d, %d permutations, %d cores usable, %s\n\n", n, p, B,
            parallel::detectCores(), R.version.string))
cat("| | wall time [ms] | vegan / this | ade4 / this |\n|---|---|---|---|\n")
row <- function(name, t) {
  cat(sprintf("| %s | %.1f | %.1f | %.1f |\n", name, 1000 * t, vegan_time / t, ade4_time / t))
}
row("procrustes_test, every core", ours_all)
row("procrustes_test, threads = 1", ours_one)
row("vegan protest()", vegan_time)
row("ade4 procuste.randtest()", ade4_time)
