# Where the project's files and the console program are, when the tests run from its ctest.

project_dir <- function() {
  dir <- Sys.getenv("PROCRUSTES_SOURCE_DIR")
  if (!nzchar(dir)) skip("PROCRUSTES_SOURCE_DIR is not set: the project's files are not at hand")
  dir
}

# The dialogue's six answers of a case folder: the two files, n, p, N and the results file.
read_answers <- function(folder) {
  lines <- sub("\r$", "", readLines(file.path(folder, "answers.txt"), warn = FALSE))
  list(reference = lines[1], target = lines[2], n = as.integer(lines[3]),
       p = as.integer(lines[4]), arrangements = as.integer(lines[5]), results = lines[6])
}

read_bytes <- function(path) readBin(path, "raw", file.info(path)$size)

# The console program run on a case, in a copy of its folder: the results file's bytes.
console_results <- function(folder, base) {
  binary <- Sys.getenv("PROCRUSTES_BINARY")
  if (!nzchar(binary)) skip("PROCRUSTES_BINARY is not set: the console program is not at hand")
  answers <- read_answers(folder)
  run <- tempfile("console")
  dir.create(file.path(run, dirname(answers$reference)), recursive = TRUE, showWarnings = FALSE)
  for (f in c(answers$reference, answers$target))
    file.copy(file.path(base, f), file.path(run, f))
  status <- system2("sh", c("-c", shQuote(sprintf("cd %s && %s < %s > /dev/null", shQuote(run),
                                                 shQuote(binary),
                                                 shQuote(file.path(folder, "answers.txt"))))))
  expect_equal(status, 0)
  read_bytes(file.path(run, answers$results))
}

# The console program's "Runtime error NNN at PROCEDURE." for two configuration texts.
console_report <- function(reference, target, n, p, arrangements) {
  binary <- Sys.getenv("PROCRUSTES_BINARY")
  if (!nzchar(binary)) skip("PROCRUSTES_BINARY is not set: the console program is not at hand")
  run <- tempfile("console")
  dir.create(run)
  writeChar(reference, file.path(run, "ref.txt"), eos = NULL)
  writeChar(target, file.path(run, "tgt.txt"), eos = NULL)
  # Enter for each non-convergence message the program waits on.
  writeChar(sprintf("ref.txt\ntgt.txt\n%d\n%d\n%d\nres.txt\n%s", n, p, arrangements,
                    strrep("\n", 400)), file.path(run, "answers.txt"), eos = NULL)
  output <- suppressWarnings(system2("sh", c("-c", shQuote(sprintf(
    "cd %s && %s < answers.txt 2> /dev/null", shQuote(run), shQuote(binary)))), stdout = TRUE))
  found <- regmatches(output, regexec("Runtime error ([0-9]{3}) at ([A-Za-z]+)\\.", output))
  found <- Filter(length, found)
  if (length(found) == 0) return(list(code = 0L, procedure = ""))
  list(code = as.integer(found[[1]][2]), procedure = found[[1]][3])
}
