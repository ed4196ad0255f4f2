# ctest's run of one testthat file against the package ctest-install put in the build folder.
# Usage: Rscript run-test.R LIBRARY_DIR TEST_FILE
args <- commandArgs(trailingOnly = TRUE)
.libPaths(c(args[1], .libPaths()))
library(testthat)
test_file(args[2], reporter = "check", package = "procrustes",
          load_package = "installed", stop_on_failure = TRUE)
