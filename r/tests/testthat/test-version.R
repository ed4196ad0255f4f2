# One version for the whole project: the file VERSION at its top.
test_that("the package's version is the project's VERSION", {
  version <- readLines(file.path(project_dir(), "VERSION"), warn = FALSE)
  expect_identical(as.character(packageVersion("procrustes")), version)
})

test_that("citation() gives the software and the method's references", {
  entries <- citation("procrustes")
  dois <- unlist(lapply(entries, function(e) if (is.null(e$doi)) NA else e$doi))
  expect_setequal(dois[!is.na(dois)],
                  c("10.1007/BF02289451", "10.1007/BF02291478", "10.1080/11956860.1995.11682297",
                    "10.1007/s004420100720"))
  expect_match(format(entries[[1]], style = "text"), "R package version", fixed = TRUE)
})
