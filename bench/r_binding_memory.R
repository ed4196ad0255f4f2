# Peak memory of handing a large matrix to the library from R: the resident set's high-water mark
# during one procrustes_fit(), above what the process held with the two matrices made, in a
# fresh process for each shape.
#
#   R_LIBS=build/r/library Rscript bench/r_binding_memory.R [n,p ...]
#
# Each line gives the bytes the call added, and per element of one configuration; the two
# matrices' own doubles are 16 bytes an element.

resident_peak <- function() {
  status <- readLines("/proc/self/status")
  as.numeric(strsplit(trimws(sub("VmHWM:", "", grep("^VmHWM:", status, value = TRUE))), " +")[[1]][1]) * 1024
}

child <- function(n, p) {
  suppressMessages(library(procrustes))
  set.seed(1)
  X <- matrix(rnorm(n * p), n)
  Y <- matrix(rnorm(n * p), n)
  procrustes_fit(X[1:8, 1:2], Y[1:8, 1:2])  # the pool's threads and the package's first storage
  invisible(gc())
  writeLines("5", "/proc/self/clear_refs")  # the high-water mark starts again from now
  before <- resident_peak()
  procrustes_fit(X, Y)
  cat(resident_peak() - before, "\n")
}

args <- commandArgs(trailingOnly = TRUE)
if (length(args) == 3 && args[1] == "--child") {
  child(as.integer(args[2]), as.integer(args[3]))
} else {
  shapes <- if (length(args) > 0) args else "6552,200"
  cat(sprintf("%8s %5s %10s %14s\n", "n", "p", "added MiB", "bytes/element"))
  script <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))
  for (shape in shapes) {
    np <- as.integer(strsplit(shape, ",")[[1]])
    out <- system2(file.path(R.home("bin"), "Rscript"), c(script, "--child", np[1], np[2]),
                   stdout = TRUE)
    added <- as.numeric(out[length(out)])
    cat(sprintf("%8d %5d %10.1f %14.1f\n", np[1], np[2], added / 2^20, added / (np[1] * np[2])))
  }
}
