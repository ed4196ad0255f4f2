// The package's door into the library: R values in, the call on a worker thread, R values out.
#include <Rcpp.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "library/data_file.h"
#include "library/dialogue_file.h"
#include "library/error_codes.h"
#include "library/fit_file.h"
#include "library/polled_call.h"
#include "library/procrustes.h"
#include "library/request_options.h"
#include "library/scaled_fit.h"
#include "library/warnings.h"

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

// Row by row in, column-major out, as R holds a matrix.
std::vector<Extended> ColumnMajor(const procrustes::Configuration& c) {
  std::vector<Extended> values(c.values.size());
  for (int i = 0; i < c.rows; ++i)
    for (int j = 0; j < c.columns; ++j)
      values[static_cast<std::size_t>(j) * c.rows + i] =
          c.values[static_cast<std::size_t>(i) * c.columns + j];
  return values;
}

// Column-major values as R's doubles, each rounded once.
Rcpp::NumericMatrix ColumnMajorMatrixOf(const std::vector<Extended>& values, int rows, int columns) {
  Rcpp::NumericMatrix m(rows, columns);
  for (std::size_t k = 0; k < values.size(); ++k) m[k] = static_cast<double>(values[k]);
  return m;
}

// The exact values count only while every double is still their rounding:
// any change to the matrix in R drops them all, and the doubles are the data.
const unsigned char* ExactBytesOf(SEXP matrix, std::size_t count) {
  SEXP bytes = Rf_getAttrib(matrix, Rf_install("procrustes_exact"));
  if (TYPEOF(bytes) != RAWSXP || static_cast<std::size_t>(XLENGTH(bytes)) != count * ExtendedBytes)
    return nullptr;
  const double* doubles = REAL(matrix);
  for (std::size_t k = 0; k < count; ++k) {
    procrustes::ExtendedBits bits;
    std::memcpy(&bits.significand, RAW(bytes) + k * ExtendedBytes, 8);
    std::memcpy(&bits.signAndExponent, RAW(bytes) + k * ExtendedBytes + 8, 2);
    if (static_cast<double>(procrustes::FromBits(bits.significand, bits.signAndExponent)) !=
        doubles[k])
      return nullptr;
  }
  return RAW(bytes);
}

// A double matrix of R, read by the library where it lies (column-major): its
// doubles, or the reader's exact values beside them. It must outlive the call.
procrustes::Configuration ConfigurationOf(SEXP matrix, const char* name) {
  if (TYPEOF(matrix) != REALSXP || !Rf_isMatrix(matrix))
    Rcpp::stop("%s must be a double matrix", name);
  const int rows = Rf_nrows(matrix), columns = Rf_ncols(matrix);
  const std::size_t count = static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns);
  procrustes::Configuration c;
  c.rows = rows;
  c.columns = columns;
  const unsigned char* exact = ExactBytesOf(matrix, count);
  c.view.data = exact != nullptr ? static_cast<const void*>(exact) : REAL(matrix);
  c.view.element = exact != nullptr ? procrustes::ArrayView::Element::TenByteExtendeds
                                    : procrustes::ArrayView::Element::Doubles;
  c.view.rowStride = 1;
  c.view.columnStride = rows;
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
Rcpp::NumericMatrix RowMajorMatrixOf(const std::vector<Extended>& values, int rows, int columns) {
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

// A failure as procrustes_error takes it, and the messages said before it.
Rcpp::List FailureOf(const procrustes::Error& e, const std::vector<std::string>& warnings) {
  return Rcpp::List::create(
      Rcpp::Named("error") = Rcpp::List::create(Rcpp::Named("code") = e.code,
                                                Rcpp::Named("procedure") = e.procedure,
                                                Rcpp::Named("message") = e.message),
      Rcpp::Named("warnings") = Rcpp::CharacterVector(warnings.begin(), warnings.end()));
}

void CheckInterrupt(void*) { R_CheckUserInterrupt(); }

// The library's polled call from R's thread: R_CheckUserInterrupt jumps out of
// the frame that calls it, so it runs under R_ToplevelExec, and an interrupt
// seen there stops the work through the library's flag. R's interrupt is
// raised only once the work's thread is joined and nothing of the call is left
// on the stack (Rcpp's boundary does it). The one place a library failure is
// caught: false, and *failure set.
bool RunForR(const std::function<void(const std::atomic<bool>*)>& work,
             procrustes::Error* failure) {
  bool interrupted = false;
  try {
    procrustes::RunPolled(work, [&] { return interrupted = !R_ToplevelExec(CheckInterrupt, nullptr); });
  } catch (const procrustes::Error& e) {
    if (!interrupted) {
      *failure = e;
      return false;
    }
  }
  if (interrupted) throw Rcpp::internal::InterruptedException();
  return true;
}

// The options every analysis takes; strata are one label per row, or none.
procrustes::AnalysisRequest RequestOf(int arrangements, double seed, int threads, bool rotationOnly,
                                      const std::vector<std::string>& strata) {
  procrustes::AnalysisRequest request;
  request.arrangements = arrangements;
  request.seed = static_cast<std::uint32_t>(seed);
  request.threads = threads;
  request.rotationOnly = rotationOnly;
  request.strata = strata;
  return request;
}

// The design as the R code checked it: within, plots_type (names), mirror,
// complete (logicals), grid (two whole numbers or none), plots (labels).
procrustes::PermutationDesign DesignOf(const Rcpp::List& design) {
  procrustes::PermutationDesign d;
  if (design.size() == 0) return d;
  const std::string within = Rcpp::as<std::string>(design["within"]);
  d.within = within == "series" ? procrustes::WithinType::Series
             : within == "grid" ? procrustes::WithinType::Grid
             : within == "none" ? procrustes::WithinType::None
                                : procrustes::WithinType::Free;
  const std::string plotsType = Rcpp::as<std::string>(design["plots_type"]);
  d.plotsType = plotsType == "series" ? procrustes::PlotsType::Series
                : plotsType == "none" ? procrustes::PlotsType::None
                                      : procrustes::PlotsType::Free;
  d.mirror = Rcpp::as<bool>(design["mirror"]);
  d.complete = Rcpp::as<bool>(design["complete"]);
  const std::vector<int> grid = Rcpp::as<std::vector<int>>(design["grid"]);
  if (grid.size() == 2) {
    d.gridRows = grid[0];
    d.gridColumns = grid[1];
  }
  d.plots = Rcpp::as<std::vector<std::string>>(design["plots"]);
  return d;
}

}  // namespace

// [[Rcpp::export(.analyze)]]
Rcpp::List AnalyzeForR(SEXP reference, SEXP target, int arrangements, double seed, int threads,
                       bool rotationOnly, std::vector<std::string> strata, bool distribution,
                       Rcpp::List design) {
  procrustes::AnalysisRequest request =
      RequestOf(arrangements, seed, threads, rotationOnly, strata);
  request.design = DesignOf(design);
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
  procrustes::FitSummary summary;
  std::vector<std::string> rowNames;
  procrustes::Error error;
  if (!RunForR(
          [&](const std::atomic<bool>* interrupt) {
            request.interrupt = interrupt;
            rowNames = MatchRows(referenceRows, targetRows);
            if (!request.strata.empty())
              procrustes::CheckStrata(request.strata, request.reference.rows, rowNames, "Analyze");
            result = procrustes::Analyze(request);
            scaled = procrustes::ScaleToReference(result);
            summary = procrustes::SummaryOf(result);
          },
          &error))
    return FailureOf(error, warnings);
  Rcpp::CharacterVector warningTexts(warnings.begin(), warnings.end());
  const int n = result.n, p = result.p;
  Rcpp::List fit = Rcpp::List::create(
      Rcpp::Named("rotation") = RowMajorMatrixOf(result.rotation, p, p),
      Rcpp::Named("X") = RowMajorMatrixOf(result.reference, n, p),
      // vegan's Yrot and residuals, and the analysis's own unscaled ones.
      Rcpp::Named("Yrot") = RowMajorMatrixOf(scaled.rotated, n, p),
      Rcpp::Named("residuals") = VectorOf(scaled.residuals),
      Rcpp::Named("rotated") = RowMajorMatrixOf(result.rotated, n, p),
      Rcpp::Named("rotated_residuals") = VectorOf(result.observationResiduals),
      Rcpp::Named("residuals_by_dimension") = RowMajorMatrixOf(result.residuals, n, p),
      Rcpp::Named("r") = static_cast<double>(result.r),
      Rcpp::Named("rss") = static_cast<double>(result.rss),
      Rcpp::Named("m12") = static_cast<double>(result.m12), Rcpp::Named("turned") = result.turned,
      Rcpp::Named("rmse") = static_cast<double>(summary.rmse),
      Rcpp::Named("quantiles") = VectorOf({summary.quantiles, summary.quantiles + 5}),
      Rcpp::Named("as_good") = static_cast<double>(result.asGood),
      Rcpp::Named("p_value") = result.pValue,
      Rcpp::Named("arrangements") = result.arrangements,
      Rcpp::Named("seed") = static_cast<double>(result.seed),
      Rcpp::Named("statistics") = VectorOf(result.statistics));
  return Rcpp::List::create(Rcpp::Named("fit") = fit, Rcpp::Named("warnings") = warningTexts,
                            Rcpp::Named("results_text") = result.resultsText,
                            Rcpp::Named("row_names") =
                                Rcpp::CharacterVector(rowNames.begin(), rowNames.end()));
}

// vegan's procrustes(X, Y, scale, symmetric = FALSE) from the library, and its
// fit document in full precision, which predict hands back to the library.
// [[Rcpp::export(.fit_target)]]
Rcpp::List FitTargetForR(SEXP reference, SEXP target, bool scale) {
  procrustes::Configuration x = ConfigurationOf(reference, "X"), y = ConfigurationOf(target, "Y");
  const RowsOf referenceRows = RowsOfMatrix(reference, ""), targetRows = RowsOfMatrix(target, "");
  procrustes::TargetFitResult fit;
  std::vector<std::string> rowNames;
  std::string document;
  std::vector<Extended> fitted;
  procrustes::Error error;
  if (!RunForR(
          [&](const std::atomic<bool>* interrupt) {
            rowNames = MatchRows(referenceRows, targetRows);
            fit = procrustes::FitTargetToReference(x, y, scale, interrupt);
            document = procrustes::FitJson(x, y, fit, rowNames, false);
            // vegan's fitted(truemean = TRUE): the target carried into X's own frame.
            fitted = procrustes::ApplyFit(procrustes::TransformationOf(fit), y);
          },
          &error))
    return FailureOf(error, error.warnings);
  const int n = fit.n, p = fit.p;
  const procrustes::FitSummary& s = fit.summary;
  return Rcpp::List::create(
      Rcpp::Named("rotation") = RowMajorMatrixOf(fit.rotation, p, p),
      Rcpp::Named("X") = RowMajorMatrixOf(fit.reference, n, p),
      Rcpp::Named("Yrot") = RowMajorMatrixOf(fit.rotated, n, p),
      Rcpp::Named("fitted") = RowMajorMatrixOf(fitted, n, p),
      Rcpp::Named("residuals") = VectorOf(fit.residuals),
      Rcpp::Named("translation") = VectorOf(fit.translation),
      Rcpp::Named("xmean") = VectorOf(fit.referenceMean),
      Rcpp::Named("ymean") = VectorOf(fit.targetMean),
      Rcpp::Named("scale") = static_cast<double>(fit.scale),
      Rcpp::Named("ss") = static_cast<double>(s.ss),
      Rcpp::Named("rmse") = static_cast<double>(s.rmse),
      Rcpp::Named("quantiles") = VectorOf({s.quantiles, s.quantiles + 5}),
      Rcpp::Named("document") = document,
      Rcpp::Named("warnings") = Rcpp::CharacterVector(fit.warnings.begin(), fit.warnings.end()),
      Rcpp::Named("row_names") = Rcpp::CharacterVector(rowNames.begin(), rowNames.end()));
}

// predict: the transformation of a fit document applied by the library to new rows.
// [[Rcpp::export(.apply_fit)]]
Rcpp::List ApplyFitForR(std::string document, SEXP rows) {
  procrustes::Configuration c = ConfigurationOf(rows, "newdata");
  std::vector<Extended> placed;
  int p = 0;
  procrustes::Error error;
  if (!RunForR(
          [&](const std::atomic<bool>*) {
            procrustes::FittedTransformation t = procrustes::ParseFitJson(document, "the fit");
            p = t.p;
            placed = procrustes::ApplyFit(t, c);
          },
          &error))
    return FailureOf(error, {});
  return Rcpp::List::create(Rcpp::Named("values") = RowMajorMatrixOf(placed, c.rows, p));
}

// The console program's reader: n lines of p values (a short file leaves
// zeros), the values exactly as it reads them.
// [[Rcpp::export(.read_configuration)]]
Rcpp::List ReadConfigurationForR(std::string path, int n, int p) {
  procrustes::Configuration c;
  std::vector<std::string> warnings;
  procrustes::Error error;
  if (!RunForR(
          [&](const std::atomic<bool>* interrupt) {
            c = procrustes::ReadDialogueConfiguration(path, n, p, &warnings, interrupt);
          },
          &error))
    return FailureOf(error, {});
  const std::vector<Extended> values = ColumnMajor(c);
  return Rcpp::List::create(
      Rcpp::Named("values") = ColumnMajorMatrixOf(values, c.rows, c.columns),
      Rcpp::Named("exact") = ExactBytes(values),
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
  procrustes::Error error;
  if (!RunForR(
          [&](const std::atomic<bool>* interrupt) {
            options.interrupt = interrupt;
            // Each matched with the first that names its rows, as the command line's --matrix does.
            std::size_t named = 0;
            for (std::size_t k = 1; k < rows.size(); ++k) {
              MatchRows(rows[named], rows[k]);
              if (rows[named].shape.rowNames.empty() && !rows[k].shape.rowNames.empty()) named = k;
            }
            if (!options.strata.empty())
              procrustes::CheckStrata(options.strata, all[0].rows, rows[named].shape.rowNames,
                                      "AnalyzePairs");
            result = procrustes::AnalyzePairs(all, options);
          },
          &error))
    // The failing pair's messages come before its failure, as in a lone analysis.
    return FailureOf(error, error.warnings);
  const auto count = static_cast<R_xlen_t>(result.pairs.size());
  Rcpp::IntegerVector reference(count), target(count);
  Rcpp::NumericVector m12(count), r(count), rss(count), asGood(count);
  Rcpp::NumericVector fraction(count), holm(count), bh(count);
  std::vector<std::string> warnings;
  for (R_xlen_t q = 0; q < count; ++q) {
    const procrustes::PairResult& pair = result.pairs[static_cast<std::size_t>(q)];
    reference[q] = pair.reference + 1;
    target[q] = pair.target + 1;
    m12[q] = static_cast<double>(pair.m12);
    r[q] = static_cast<double>(pair.r);
    rss[q] = static_cast<double>(pair.rss);
    asGood[q] = static_cast<double>(pair.asGood);
    fraction[q] = pair.pValue;
    holm[q] = pair.pHolm;
    bh[q] = pair.pBenjaminiHochberg;
    warnings.insert(warnings.end(), pair.warnings.begin(), pair.warnings.end());
  }
  return Rcpp::List::create(
      Rcpp::Named("reference") = reference, Rcpp::Named("target") = target,
      Rcpp::Named("m12") = m12, Rcpp::Named("r") = r, Rcpp::Named("rss") = rss,
      Rcpp::Named("as_good") = asGood,
      Rcpp::Named("p") = fraction, Rcpp::Named("holm") = holm, Rcpp::Named("bh") = bh,
      Rcpp::Named("m12_matrix") = RowMajorMatrixOf(result.m12, result.count, result.count),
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
  if (!procrustes::DataFormatNamed(format, &options.format))
    Rcpp::stop("format must be \"detect\", \"blank\", \"csv\", \"csv2\" or \"tsv\", not \"%s\"",
               format);
  procrustes::Configuration c;
  procrustes::DataFileLayout layout;
  procrustes::Error error;
  if (!RunForR([&](const std::atomic<bool>*) { c = procrustes::ReadDataFile(path, options, &layout); },
               &error))
    return FailureOf(error, {});
  const std::vector<Extended> values = ColumnMajor(c);
  return Rcpp::List::create(
      Rcpp::Named("values") = ColumnMajorMatrixOf(values, c.rows, c.columns),
      Rcpp::Named("exact") = ExactBytes(values),
      Rcpp::Named("row_names") = Rcpp::CharacterVector(c.rowNames.begin(), c.rowNames.end()),
      Rcpp::Named("column_names") =
          Rcpp::CharacterVector(c.columnNames.begin(), c.columnNames.end()),
      Rcpp::Named("row_lines") =
          Rcpp::IntegerVector(layout.rowLines.begin(), layout.rowLines.end()),
      Rcpp::Named("format") = std::string(procrustes::DataFormatName(layout.format)));
}

// The arrangements of a test of that many shuffles: they and the observed one.
// [[Rcpp::export(.arrangements_of)]]
int ArrangementsOfForR(double permutations) {
  return procrustes::ArrangementsOf(static_cast<std::int64_t>(permutations));
}

// The library's table of the ranges of a request's counts: (low, high) by name.
// [[Rcpp::export(.count_limits)]]
Rcpp::List CountLimitsForR() {
  Rcpp::List limits;
  for (const procrustes::CountLimit& l : procrustes::CountLimits)
    limits[l.name] = Rcpp::NumericVector::create(static_cast<double>(l.low),
                                                 static_cast<double>(l.high));
  return limits;
}

// The library's code table: the exit table's codes by name.
// [[Rcpp::export(.error_codes)]]
Rcpp::IntegerVector ErrorCodesForR() {
  Rcpp::IntegerVector codes;
  Rcpp::CharacterVector names;
  for (const procrustes::RunErrorEntry& c : procrustes::RunErrorTable) {
    if (!procrustes::IsRaisedCode(c.code)) continue;
    codes.push_back(c.code);
    names.push_back(c.name);
  }
  codes.attr("names") = names;
  return codes;
}

// One warning a distinct message: its text, how often it came and the words to say.
// [[Rcpp::export(.distinct_warnings)]]
Rcpp::List DistinctWarningsForR(std::vector<std::string> messages) {
  Rcpp::List said;
  for (const procrustes::SaidWarning& w : procrustes::DistinctWarnings(messages))
    said.push_back(Rcpp::List::create(Rcpp::Named("text") = w.text, Rcpp::Named("count") = w.count,
                                      Rcpp::Named("words") = w.words));
  return said;
}

// The library's refusal of a value that is not a finite number, spelled as R prints it;
// NULL when every value is finite.
// [[Rcpp::export(.check_finite)]]
SEXP CheckFiniteForR(SEXP matrix, std::string what, std::string procedure) {
  procrustes::Configuration c = ConfigurationOf(matrix, what.c_str());
  c.rowNames = RowsOfMatrix(matrix, "").shape.rowNames;
  try {
    procrustes::CheckFinite(c, what, procedure, [](Extended x) {
      const auto d = static_cast<double>(x);
      return std::string(R_IsNA(d) ? "NA" : std::isnan(d) ? "NaN" : d > 0 ? "Inf" : "-Inf");
    });
  } catch (const procrustes::Error& e) {
    return FailureOf(e, {});
  }
  return R_NilValue;
}
