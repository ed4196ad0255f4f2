// The package's door into the library: R values in, the call on a worker thread, R values out.
#include <Rcpp.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "library/configuration_reader.h"
#include "library/data_file.h"
#include "library/procrustes.h"
#include "library/scaled_fit.h"
#include "matrix/storage.h"
#include "runtime/call_guard.h"
#include "runtime/platform.h"
#include "runtime/run_error.h"
#include "runtime/termination.h"
#include "runtime/text_file.h"

#if defined(__FAST_MATH__)
#error "procrustes must be compiled without -ffast-math: its results are bit-exact"
#endif

namespace {

using procrustes::Extended;

constexpr int ExtendedBytes = 10;  // the x87 format, without the padding of long double

// The reader's exact values ride beside the doubles as their ten bytes each,
// in R's column-major order: a double cannot hold every value a text gives.
Rcpp::RawVector ExactBytes(const std::vector<Extended>& values) {
  Rcpp::RawVector bytes(values.size() * ExtendedBytes);
  for (std::size_t k = 0; k < values.size(); ++k) {
    procrustes::ExtendedBits bits = procrustes::BitsOf(values[k]);
    std::memcpy(&bytes[k * ExtendedBytes], &bits.significand, 8);
    std::memcpy(&bytes[k * ExtendedBytes + 8], &bits.signAndExponent, 2);
  }
  return bytes;
}

// The exact values count only while every double is still their rounding:
// any change to the matrix in R drops them all, and the doubles are the data.
bool ReadExact(SEXP matrix, std::size_t count, std::vector<Extended>& exact) {
  SEXP bytes = Rf_getAttrib(matrix, Rf_install("procrustes_exact"));
  if (TYPEOF(bytes) != RAWSXP || static_cast<std::size_t>(XLENGTH(bytes)) != count * ExtendedBytes)
    return false;
  const double* doubles = REAL(matrix);
  exact.resize(count);
  for (std::size_t k = 0; k < count; ++k) {
    procrustes::ExtendedBits bits;
    std::memcpy(&bits.significand, RAW(bytes) + k * ExtendedBytes, 8);
    std::memcpy(&bits.signAndExponent, RAW(bytes) + k * ExtendedBytes + 8, 2);
    exact[k] = procrustes::FromBits(bits.significand, bits.signAndExponent);
    if (static_cast<double>(exact[k]) != doubles[k]) return false;
  }
  return true;
}

// A double matrix of R (column-major) as the library's row-by-row configuration.
procrustes::Configuration ConfigurationOf(SEXP matrix, const char* name) {
  if (TYPEOF(matrix) != REALSXP || !Rf_isMatrix(matrix))
    Rcpp::stop("%s must be a double matrix", name);
  const int rows = Rf_nrows(matrix), columns = Rf_ncols(matrix);
  const std::size_t count = static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns);
  std::vector<Extended> exact;
  bool haveExact = ReadExact(matrix, count, exact);
  const double* doubles = REAL(matrix);
  procrustes::Configuration c;
  c.rows = rows;
  c.columns = columns;
  c.values.resize(count);
  for (int i = 0; i < rows; ++i)
    for (int j = 0; j < columns; ++j) {
      std::size_t from = static_cast<std::size_t>(j) * rows + i;
      c.values[static_cast<std::size_t>(i) * columns + j] =
          haveExact ? exact[from] : static_cast<Extended>(doubles[from]);
    }
  return c;
}

// What the library's MatchDataFiles reads of a configuration: its shape, its
// row names and, for one read_configuration gave, the file and the line of
// each row, so that a mismatch is told as the command line tells it. R's
// automatic row names never get here: as.matrix drops them.
struct RowsOf {
  procrustes::Configuration shape;  // no values: the match reads none
  procrustes::DataFileLayout layout;
  bool haveLines = false;
};

RowsOf RowsOfMatrix(SEXP matrix, const std::string& label) {
  RowsOf r;
  r.shape.rows = Rf_nrows(matrix);
  r.shape.columns = Rf_ncols(matrix);
  SEXP dimnames = Rf_getAttrib(matrix, R_DimNamesSymbol);
  if (!Rf_isNull(dimnames) && TYPEOF(VECTOR_ELT(dimnames, 0)) == STRSXP) {
    SEXP names = VECTOR_ELT(dimnames, 0);
    for (R_xlen_t i = 0; i < XLENGTH(names); ++i)
      r.shape.rowNames.push_back(Rf_translateCharUTF8(STRING_ELT(names, i)));
  }
  SEXP file = Rf_getAttrib(matrix, Rf_install("procrustes_file"));
  SEXP lines = Rf_getAttrib(matrix, Rf_install("procrustes_lines"));
  if (TYPEOF(file) == STRSXP && XLENGTH(file) == 1) {
    r.shape.name = Rf_translateCharUTF8(STRING_ELT(file, 0));
    if (TYPEOF(lines) == INTSXP && XLENGTH(lines) == r.shape.rows) {
      r.layout.rowLines.assign(INTEGER(lines), INTEGER(lines) + XLENGTH(lines));
      r.haveLines = true;
    }
  } else {
    r.shape.name = label;
  }
  return r;
}

bool SameShape(const RowsOf& a, const RowsOf& b) {
  return a.shape.rows == b.shape.rows && a.shape.columns == b.shape.columns;
}

// The command line's rule for the rows of two configurations: when both are
// named, the same names in the same order. Another shape is left to the
// analysis, whose words give both. Returns the names to carry.
std::vector<std::string> MatchRows(const RowsOf& reference, const RowsOf& target) {
  if (!SameShape(reference, target)) return {};
  return procrustes::MatchDataFiles(reference.shape, target.shape,
                                    reference.haveLines ? &reference.layout : nullptr,
                                    target.haveLines ? &target.layout : nullptr);
}

// Row by row in, column-major out; each element rounded once, to double.
Rcpp::NumericMatrix MatrixOf(const std::vector<Extended>& values, int rows, int columns) {
  Rcpp::NumericMatrix m(rows, columns);
  for (int i = 0; i < rows; ++i)
    for (int j = 0; j < columns; ++j)
      m(i, j) = static_cast<double>(values[static_cast<std::size_t>(i) * columns + j]);
  return m;
}

Rcpp::NumericVector VectorOf(const std::vector<Extended>& values) {
  Rcpp::NumericVector v(values.size());
  for (std::size_t k = 0; k < values.size(); ++k) v[k] = static_cast<double>(values[k]);
  return v;
}

Rcpp::List ErrorOf(const procrustes::Error& e) {
  return Rcpp::List::create(Rcpp::Named("code") = e.code, Rcpp::Named("procedure") = e.procedure,
                            Rcpp::Named("message") = e.message);
}

void CheckInterrupt(void*) { R_CheckUserInterrupt(); }

// The work runs on a thread of its own while this one, R's, looks for Ctrl-C
// every 50 ms: R_CheckUserInterrupt jumps out of the frame that calls it, so it
// runs under R_ToplevelExec, and an interrupt seen there stops the work
// through the library's flag. R's interrupt is raised only once the thread is
// joined and nothing of the call is left on the stack (Rcpp's boundary does it).
void RunPolled(const std::function<void(const std::atomic<bool>*)>& work) {
  std::atomic<bool> interrupt{false};
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;
  std::exception_ptr failure;
  std::thread worker([&] {
    // R's signal handler is for R's own thread.
    procrustes::PlatformBlockInterrupt();
    try {
      work(&interrupt);
    } catch (...) {
      failure = std::current_exception();
    }
    std::lock_guard<std::mutex> lock(mutex);
    done = true;
    finished.notify_one();
  });
  bool interrupted = false;
  {
    std::unique_lock<std::mutex> lock(mutex);
    while (!finished.wait_for(lock, std::chrono::milliseconds(50), [&] { return done; })) {
      if (interrupted) continue;
      lock.unlock();
      if (!R_ToplevelExec(CheckInterrupt, nullptr)) {
        interrupted = true;
        interrupt = true;
      }
      lock.lock();
    }
  }
  worker.join();
  if (interrupted) throw Rcpp::internal::InterruptedException();
  if (failure) std::rethrow_exception(failure);
}

// The options every analysis takes; strata are one label per row, or none.
procrustes::AnalysisRequest RequestOf(int arrangements, double seed, int threads, bool rotationOnly,
                                      const std::vector<std::string>& strata) {
  procrustes::AnalysisRequest request;
  request.permutations = arrangements;
  request.seed = static_cast<std::uint32_t>(seed);
  request.threads = threads;
  request.rotationOnly = rotationOnly;
  request.strata = strata;
  return request;
}

}  // namespace

// [[Rcpp::export(.analyze)]]
Rcpp::List AnalyzeForR(SEXP reference, SEXP target, int arrangements, double seed, int threads,
                       bool rotationOnly, std::vector<std::string> strata, bool distribution) {
  procrustes::AnalysisRequest request =
      RequestOf(arrangements, seed, threads, rotationOnly, strata);
  request.reference = ConfigurationOf(reference, "X");
  request.target = ConfigurationOf(target, "Y");
  const RowsOf referenceRows = RowsOfMatrix(reference, ""), targetRows = RowsOfMatrix(target, "");
  request.distribution = distribution;
  request.resultsText = true;
  std::vector<std::string> warnings;
  // Given as they arise, so that those before a failure still reach R.
  request.onWarning = [&](const std::string& text) { warnings.push_back(text); };
  procrustes::AnalysisResult result;
  procrustes::ScaledFit scaled;
  std::vector<std::string> rowNames;
  bool failed = false;
  procrustes::Error error;
  RunPolled([&](const std::atomic<bool>* interrupt) {
    request.interrupt = interrupt;
    try {
      rowNames = MatchRows(referenceRows, targetRows);
      result = procrustes::Analyze(request);
      scaled = procrustes::ScaleToReference(result);
    } catch (const procrustes::Error& e) {
      failed = true;
      error = e;
    }
  });
  Rcpp::CharacterVector warningTexts(warnings.begin(), warnings.end());
  if (failed)
    return Rcpp::List::create(Rcpp::Named("error") = ErrorOf(error),
                              Rcpp::Named("warnings") = warningTexts);
  const int n = result.n, p = result.p;
  Rcpp::List fit = Rcpp::List::create(
      Rcpp::Named("rotation") = MatrixOf(result.rotation, p, p),
      Rcpp::Named("X") = MatrixOf(result.reference, n, p),
      // vegan's Yrot and residuals, and the analysis's own unscaled ones.
      Rcpp::Named("Yrot") = MatrixOf(scaled.rotated, n, p),
      Rcpp::Named("residuals") = VectorOf(scaled.residuals),
      Rcpp::Named("rotated") = MatrixOf(result.rotated, n, p),
      Rcpp::Named("rotated_residuals") = VectorOf(result.observationResiduals),
      Rcpp::Named("residuals_by_dimension") = MatrixOf(result.residuals, n, p),
      Rcpp::Named("r") = static_cast<double>(result.s),
      Rcpp::Named("rss") = static_cast<double>(result.rss),
      Rcpp::Named("m12") = static_cast<double>(result.m12), Rcpp::Named("turned") = result.turned,
      Rcpp::Named("probability") = static_cast<double>(result.probability),
      Rcpp::Named("as_good") = static_cast<double>(result.asGood),
      Rcpp::Named("p_value") = result.pValue,
      Rcpp::Named("arrangements") = result.permutations,
      Rcpp::Named("seed") = static_cast<double>(result.seed),
      Rcpp::Named("statistics") = VectorOf(result.statistics));
  return Rcpp::List::create(Rcpp::Named("fit") = fit, Rcpp::Named("warnings") = warningTexts,
                            Rcpp::Named("results_text") = result.resultsText,
                            Rcpp::Named("row_names") =
                                Rcpp::CharacterVector(rowNames.begin(), rowNames.end()));
}

// The console program's reader: n lines of p values (a short file leaves
// zeros), the values exactly as it reads them.
// [[Rcpp::export(.read_configuration)]]
Rcpp::List ReadConfigurationForR(std::string path, int n, int p) {
  std::vector<Extended> values;  // column-major, as R holds a matrix
  std::vector<std::string> warnings;
  bool failed = false;
  procrustes::Error error;
  RunPolled([&](const std::atomic<bool>* interrupt) {
    try {
      if (n > procrustes::MaxMatrixColumns || p > procrustes::MaxMatrixColumns)
        throw procrustes::Error(procrustes::HeapOverflow, "ReadConfigurations",
                                "n or p above 6552 cannot be analysed");
      procrustes::CallState state;
      state.interrupt = interrupt;
      procrustes::GuardedCall(state, [&] {
        procrustes::PendingIoError = 0;
        const auto rows = static_cast<std::int16_t>(n), columns = static_cast<std::int16_t>(p);
        procrustes::Matrix first = nullptr, second = nullptr;
        procrustes::AllocMatrix(first, rows, columns);
        procrustes::AllocMatrix(second, rows, columns);
        // The reader reads a pair; the same file twice gives the one configuration.
        procrustes::ReadConfigurations(path, path, rows, columns, first, second);
        values.resize(static_cast<std::size_t>(n) * static_cast<std::size_t>(p));
        for (int j = 1; j <= p; ++j)
          for (int i = 1; i <= n; ++i)
            values[static_cast<std::size_t>(j - 1) * n + (i - 1)] = first[i][j];
        procrustes::FreeMatrix(first, rows, columns);
        procrustes::FreeMatrix(second, rows, columns);
      });
      // The second reading of the file says again what the first said.
      warnings.assign(
          state.warnings.begin(),
          state.warnings.begin() + static_cast<std::ptrdiff_t>(state.warnings.size() / 2));
    } catch (const procrustes::Error& e) {
      failed = true;
      error = e;
    }
  });
  if (failed) return Rcpp::List::create(Rcpp::Named("error") = ErrorOf(error));
  Rcpp::NumericMatrix m(n, p);
  for (std::size_t k = 0; k < values.size(); ++k) m[k] = static_cast<double>(values[k]);
  return Rcpp::List::create(
      Rcpp::Named("values") = m, Rcpp::Named("exact") = ExactBytes(values),
      Rcpp::Named("warnings") = Rcpp::CharacterVector(warnings.begin(), warnings.end()));
}

// Every pair i < j of the configurations, the i-th the reference, in the
// library's one call; its adjustments, of the probabilities R reports.
// [[Rcpp::export(.analyze_pairs)]]
Rcpp::List AnalyzePairsForR(Rcpp::List configurations, std::vector<std::string> labels,
                            int arrangements, double seed, int threads, bool rotationOnly,
                            std::vector<std::string> strata) {
  procrustes::AnalysisRequest options =
      RequestOf(arrangements, seed, threads, rotationOnly, strata);
  std::vector<procrustes::Configuration> all;
  std::vector<RowsOf> rows;
  for (R_xlen_t k = 0; k < configurations.size(); ++k) {
    all.push_back(ConfigurationOf(configurations[k], "each configuration"));
    rows.push_back(RowsOfMatrix(configurations[k], labels[static_cast<std::size_t>(k)]));
  }
  procrustes::PairsResult result;
  bool failed = false;
  procrustes::Error error;
  RunPolled([&](const std::atomic<bool>* interrupt) {
    options.interrupt = interrupt;
    try {
      // Each matched with the first that names its rows, as the command line's --matrix does.
      std::size_t named = 0;
      for (std::size_t k = 1; k < rows.size(); ++k) {
        MatchRows(rows[named], rows[k]);
        if (rows[named].shape.rowNames.empty() && !rows[k].shape.rowNames.empty()) named = k;
      }
      result = procrustes::AnalyzePairs(all, options);
    } catch (const procrustes::Error& e) {
      failed = true;
      error = e;
    }
  });
  // The failing pair's messages come before its failure, as in a lone analysis.
  if (failed)
    return Rcpp::List::create(
        Rcpp::Named("error") = ErrorOf(error),
        Rcpp::Named("warnings") = Rcpp::CharacterVector(error.warnings.begin(), error.warnings.end()));
  const auto count = static_cast<R_xlen_t>(result.pairs.size());
  Rcpp::IntegerVector reference(count), target(count);
  Rcpp::NumericVector m12(count), r(count), rss(count), probability(count), asGood(count);
  Rcpp::NumericVector fraction(count), holm(count), bh(count);
  std::vector<std::string> warnings;
  for (R_xlen_t q = 0; q < count; ++q) {
    const procrustes::PairResult& pair = result.pairs[static_cast<std::size_t>(q)];
    reference[q] = pair.reference + 1;
    target[q] = pair.target + 1;
    m12[q] = static_cast<double>(pair.m12);
    r[q] = static_cast<double>(pair.r);
    rss[q] = static_cast<double>(pair.rss);
    probability[q] = static_cast<double>(pair.probability);
    asGood[q] = static_cast<double>(pair.asGood);
    fraction[q] = pair.pValue;
    holm[q] = pair.pHolm;
    bh[q] = pair.pBenjaminiHochberg;
    warnings.insert(warnings.end(), pair.warnings.begin(), pair.warnings.end());
  }
  return Rcpp::List::create(
      Rcpp::Named("reference") = reference, Rcpp::Named("target") = target,
      Rcpp::Named("m12") = m12, Rcpp::Named("r") = r, Rcpp::Named("rss") = rss,
      Rcpp::Named("probability") = probability, Rcpp::Named("as_good") = asGood,
      Rcpp::Named("p") = fraction, Rcpp::Named("holm") = holm, Rcpp::Named("bh") = bh,
      Rcpp::Named("m12_matrix") = MatrixOf(result.m12, result.count, result.count),
      Rcpp::Named("warnings") = Rcpp::CharacterVector(warnings.begin(), warnings.end()));
}

namespace {

// "yes" or "no" as the caller says, anything else found from the file.
procrustes::Presence PresenceOf(const std::string& choice) {
  return choice == "yes"  ? procrustes::Presence::Yes
         : choice == "no" ? procrustes::Presence::No
                          : procrustes::Presence::Detect;
}

}  // namespace

// The program's reader of data files: the dialogue's blank-separated values,
// CSV, CSV2 or TSV, with a header and row names when the file has them or the
// caller says.
// [[Rcpp::export(.read_data_file)]]
Rcpp::List ReadDataFileForR(std::string path, std::string format, std::string header,
                            std::string rowNames) {
  procrustes::DataFileOptions options;
  options.header = PresenceOf(header);
  options.rowNames = PresenceOf(rowNames);
  options.format = format == "blank"  ? procrustes::DataFormat::Blank
                   : format == "csv"  ? procrustes::DataFormat::Csv
                   : format == "csv2" ? procrustes::DataFormat::Csv2
                   : format == "tsv"  ? procrustes::DataFormat::Tsv
                                      : procrustes::DataFormat::Detect;
  procrustes::Configuration c;
  procrustes::DataFileLayout layout;
  bool failed = false;
  procrustes::Error error;
  RunPolled([&](const std::atomic<bool>*) {
    try {
      c = procrustes::ReadDataFile(path, options, &layout);
    } catch (const procrustes::Error& e) {
      failed = true;
      error = e;
    }
  });
  if (failed) return Rcpp::List::create(Rcpp::Named("error") = ErrorOf(error));
  std::vector<Extended> values(c.values.size());  // column-major, as R holds a matrix
  for (int i = 0; i < c.rows; ++i)
    for (int j = 0; j < c.columns; ++j)
      values[static_cast<std::size_t>(j) * c.rows + i] =
          c.values[static_cast<std::size_t>(i) * c.columns + j];
  Rcpp::NumericMatrix m(c.rows, c.columns);
  for (std::size_t k = 0; k < values.size(); ++k) m[k] = static_cast<double>(values[k]);
  return Rcpp::List::create(
      Rcpp::Named("values") = m, Rcpp::Named("exact") = ExactBytes(values),
      Rcpp::Named("row_names") = Rcpp::CharacterVector(c.rowNames.begin(), c.rowNames.end()),
      Rcpp::Named("column_names") =
          Rcpp::CharacterVector(c.columnNames.begin(), c.columnNames.end()),
      Rcpp::Named("row_lines") =
          Rcpp::IntegerVector(layout.rowLines.begin(), layout.rowLines.end()),
      Rcpp::Named("format") = std::string(procrustes::DataFormatName(layout.format)));
}
