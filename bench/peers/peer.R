# One peer's permutation test of one pair of configurations, timed inside this R process after
# the files are read, with this process's peak memory. Prints one line of JSON for compare.py.
#
#   Rscript bench/peers/peer.R ade4|vegan REFERENCE TARGET PERMUTATIONS CAP_SECONDS REPEATS
#
# A test projected (from a short pilot) to take longer than CAP_SECONDS runs with fewer
# permutations instead; compare.py scales its time to the full count and marks it.
args <- commandArgs(trailingOnly = TRUE)
if (length(args) != 6) stop("usage: peer.R ade4|vegan REFERENCE TARGET PERMUTATIONS CAP REPEATS")
peer <- args[1]
permutations <- as.integer(args[4])
cap <- as.numeric(args[5])
repeats <- as.integer(args[6])
suppressPackageStartupMessages(if (peer == "ade4") library(ade4) else library(vegan))

status_kib <- function(field) {
  line <- grep(paste0("^", field, ":"), readLines("/proc/self/status"), value = TRUE)
  as.numeric(sub("^[^0-9]*([0-9]+).*$", "\\1", line))
}

read_configuration <- function(path) {
  first <- scan(path, what = numeric(), nlines = 1, quiet = TRUE)
  matrix(scan(path, what = numeric(), quiet = TRUE), ncol = length(first), byrow = TRUE)
}
X <- read_configuration(args[2])
Y <- read_configuration(args[3])
if (peer == "ade4") {
  X <- as.data.frame(X)
  Y <- as.data.frame(Y)
}

# Each returns the test's probability, so the driver can see the peers agree on the data.
run <- switch(peer,
  ade4 = function(k) procuste.randtest(X, Y, nrepet = k)$pvalue,
  vegan = function(k) protest(X, Y, permutations = k)$signif,
  stop("unknown peer ", peer))

# Sys.time() has microseconds; proc.time() only milliseconds, coarse for the short runs.
timed <- function(k) {
  started <- Sys.time()
  probability <- run(k)
  list(seconds = as.numeric(Sys.time() - started, units = "secs"), probability = probability)
}

before_kib <- status_kib("VmRSS")
# A first call warms up (R loads and compiles on first use); a second of one shuffle projects the
# time and gives the fixed part for scaling. When a few more would pass the cap, it is the measurement.
invisible(timed(1L))
pilot <- timed(1L)
per_arrangement <- pilot$seconds / 2
run_count <- permutations
if (per_arrangement * (permutations + 1) > cap)
  run_count <- max(1L, as.integer(floor(0.8 * cap / per_arrangement)) - 1L)
if (per_arrangement * (run_count + 1) * repeats > cap) repeats <- 1L
results <- if (run_count == 1L) list(pilot) else lapply(seq_len(repeats), function(i) timed(run_count))
if (run_count == 1L) repeats <- 1L
seconds <- min(vapply(results, function(r) r$seconds, numeric(1)))

cat(sprintf(paste0('{"peer": "%s", "permutations": %d, "permutations_run": %d, ',
                   '"seconds_run": %.6f, "one_shuffle_seconds": %.6f, "repeats": %d, "probability": %.6g, ',
                   '"peak_kib": %.0f, "before_call_kib": %.0f, "version": "%s", "r": "%s"}\n'),
            peer, permutations, run_count, seconds, pilot$seconds, repeats, results[[1]]$probability,
            status_kib("VmHWM"), before_kib, as.character(packageVersion(peer)),
            paste(R.version$major, R.version$minor, sep = ".")))
