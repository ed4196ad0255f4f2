library(testthat)
library(procrustes)

test_check("procrustes")
