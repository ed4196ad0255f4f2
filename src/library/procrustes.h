// The analysis as a library: one call fits, writes the results text and runs the test.
//
// A call never ends the process and never touches the console. A failure of
// the analysis comes back as procrustes::Error (the code of the exit table,
// the procedure and the words of the standard-error line), with every storage
// the call took freed; the caller's floating-point state (x87 control word and
// flags, SSE MXCSR) is its own again on every return. Calls from different
// threads at once each give the bits of a lone call.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "arithmetic/extended.h"
#include "protest/designs.h"
#include "system/run_error.h"

namespace procrustes {

// A failure of a call is procrustes::Error (system/run_error.h): the code of
// the exit table (2, 3, 106, 200, 203, 205, 207, 255 when interrupted, ...),
// the procedure it was raised in and the words of the standard-error line.

// A caller's n x p array read where it lies instead of copied into values:
// element (i, j), from 0, at data + i * rowStride + j * columnStride elements
// (a C-order numpy array is p, 1; Fortran order and R's matrices are 1, n).
// Each element is exact in Extended, so the call sees the bits a copy would
// hold; they are read once, into the analysis's storage, and the array must
// stay as it is until the call returns.
struct ArrayView {
  enum class Element {
    Doubles,
    Extendeds,          // long double, with its padding
    TenByteExtendeds,   // an Extended's ten bytes, unpadded: significand, then sign and exponent
  };
  const void* data = nullptr;  // null: no view, the values are in values
  Element element = Element::Doubles;
  std::int64_t rowStride = 0, columnStride = 0;
};

// n rows (observations) by p columns (dimensions), row by row.
struct Configuration {
  int rows = 0, columns = 0;
  std::vector<Extended> values;        // values[(i - 1) * columns + (j - 1)]; empty with a view
  ArrayView view;                      // when its data is set, the values in place of values
  std::vector<std::string> rowNames;   // one per row, or none
  std::vector<std::string> columnNames;  // one per column, or none
  std::string name;                    // the file it came from, for messages; may be empty
};

// Element (i, j) of c, from 0: from its view when it has one, else from values.
Extended ValueAt(const Configuration& c, std::int64_t i, std::int64_t j);

// A configuration that reads c's values where they lie (c must outlive it), with its names.
Configuration ViewOf(const Configuration& c);

struct AnalysisRequest {
  Configuration reference, target;  // X and Y: the target is rotated onto the reference
  // N, the arrangements of the test, the observed one included, as the dialogue
  // asks for them: N = 1000 is 999 shuffles (vegan's, SciPy's and -N's
  // permutations). 0 or less: no test.
  std::int32_t arrangements = 0;
  std::uint32_t seed = 0;     // the random source's first state; 0 is the dialogue's
  int threads = 0;            // the most cores the call may use; 0: every core
  bool distribution = false;  // keep the statistic of every arrangement
  // H a proper rotation (det H = +1): where the best orthogonal H would be a
  // reflection, D turns its sign at the singular value of least magnitude,
  // in the fit and in every arrangement of the test.
  bool rotationOnly = false;
  // Restricted permutations: one label per observation, in the order of the
  // rows; each arrangement shuffles rows only within their stratum. Empty: none.
  std::vector<std::string> strata;
  // The arrangements beyond the free shuffle: series, grids, whole plots (the
  // strata are the blocks), and complete enumeration. A restricted design
  // with no more arrangements than asked is enumerated, and the result's
  // arrangements are then its count.
  PermutationDesign design;
  // For a test whose slices were counted elsewhere (AnalyzeSlice on other
  // machines): the shuffled arrangements at least as good, summed over slices
  // that cover 2 .. N. The test is then not run here, and the probability and
  // the results text are formed from this count. -1: the test runs here.
  std::int64_t countedAsGood = -1;
  bool resultsText = true;    // form the results file's text in memory, when not to a file
  // Where to write the results file as the dialogue writes it, byte for byte;
  // empty for none.
  std::string resultsFile;
  // Set from a signal handler or another thread, it stops the call promptly
  // with Error code 255.
  const std::atomic<bool>* interrupt = nullptr;
  // Called at each non-convergence message, in the order the dialogue would
  // write it; when unset, the messages are collected in the result's warnings.
  std::function<void(const std::string&)> onWarning;
  // Called on the calling thread as the test goes on: arrangements done and in
  // all (the shuffles, N - 1), ten times a second at most; (total, total) at the end.
  std::function<void(std::int64_t, std::int64_t)> onProgress;
};

struct AnalysisResult {
  int n = 0, p = 0;
  // Each as the analysis holds it: Extended elements; the summary figures are
  // Real48 values (40-bit significand), exact in Extended.
  std::vector<Extended> rotation;              // H, p x p, row by row
  std::vector<Extended> reference;             // the standardised reference, n x p
  std::vector<Extended> rotated;               // the standardised target turned by H, n x p
  std::vector<Extended> residuals;             // |reference - rotated| per element, n x p
  std::vector<Extended> observationResiduals;  // per observation, n
  Extended r = 0;    // the Procrustes correlation: the sum of the signed singular values
  Extended rss = 0;  // the residual sum of squares, 2 (1 - S)
  Extended m12 = 0;  // 1 - S^2
  bool rotationOnly = false;
  int turned = 0;    // with rotationOnly: the singular value (1 .. p) whose sign was turned, 0 for none
  Extended probability = 0;  // (1 + asGood) / N; NaN when no test ran
  // The same fraction rounded once to a double, as vegan and SciPy users compare
  // it (1 / 1000 is 0.001); the results text keeps the analysis's own figure.
  double pValue = __builtin_nan("");
  std::int64_t asGood = 0;   // shuffled arrangements that fit at least as well as the observed one
  std::int32_t arrangements = 0;  // N, the observed arrangement included; 0 when no test ran
  std::uint32_t seed = 0;
  // When asked: the statistic (the residual sum of squares, Real48) of every
  // arrangement in the order drawn, the observed one first.
  std::vector<Extended> statistics;
  std::vector<std::string> warnings;  // non-convergence messages, when not given to onWarning
  std::string resultsText;            // the results file's bytes, when asked
};

// The whole analysis. Throws Error.
AnalysisResult Analyze(const AnalysisRequest& request);

// A slice of the test Analyze runs for the same request, for a test spread
// over several machines: arrangements first .. last (2 <= first <= last <= N;
// the observed one is arrangement 1), each drawn where the random source
// stands after the arrangements before it. Over slices that cover 2 .. N the
// counts sum to Analyze's asGood, and the statistics are its own.
struct ArrangementSlice {
  std::int32_t first = 0, last = 0;
  std::int64_t asGood = 0;
  Extended observed = 0;             // the observed fit's statistic (its RSS, Real48)
  std::vector<Extended> statistics;  // when asked: arrangements first .. last
  std::vector<std::string> warnings;
};
// Throws Error; a range outside 2 .. N is refused as invalid input (106).
ArrangementSlice AnalyzeSlice(const AnalysisRequest& request, std::int32_t first,
                              std::int32_t last);

// Procrustes analyses among K configurations of the same observations: the
// fit and the test of every pair i < j, the i-th as reference, each the bits
// of a lone Analyze of that pair with the same options (request's reference
// and target are not read). Pairs run side by side when their tests are
// small, one after another on every core when they are large.
// Side by side, a pair runs on a thread of the worker pool, whose stack is
// small (64 KiB): an onWarning of the options is called there.
struct PairResult {
  int reference = 0, target = 0;  // indices into the configurations, from 0
  Extended m12 = 0, r = 0, rss = 0;
  Extended probability = 0;  // NaN when no test ran
  std::int64_t asGood = 0;
  Extended holm = 0, benjaminiHochberg = 0;  // the probability adjusted over all pairs
  // The fraction in double, as AnalysisResult's pValue, and its adjustments over all pairs.
  double pValue = __builtin_nan(""), pHolm = __builtin_nan(""), pBenjaminiHochberg = __builtin_nan("");
  std::vector<std::string> warnings;
};
struct PairsResult {
  int count = 0;                  // K
  std::vector<PairResult> pairs;  // (0, 1), (0, 2), ..., (K - 2, K - 1)
  std::vector<Extended> m12;      // K x K, row by row, symmetric, 0 on the diagonal
};
PairsResult AnalyzePairs(const std::vector<Configuration>& configurations,
                         const AnalysisRequest& options);

// Holm's step-down and Benjamini and Hochberg's step-up adjustment of
// probabilities (NaN stays NaN and takes no part), as R's p.adjust gives them.
std::vector<Extended> HolmAdjusted(const std::vector<Extended>& probabilities);
std::vector<Extended> BenjaminiHochbergAdjusted(const std::vector<Extended>& probabilities);

// (asGood + 1) / arrangements, correctly rounded to a double; NaN when no test ran.
double ProbabilityFraction(std::int64_t asGood, std::int64_t arrangements);

// The console program's call, on the matrices it has read (n x p, rows and
// columns from 1): the results file under the dialogue's name (empty: the
// console's own standard output), N arrangements, each non-convergence message
// given to onWarning as it arises. No figures are kept. Throws Error.
void AnalyzeToFile(Extended** reference, Extended** target, int n, int p,
                   std::int32_t arrangements, const std::string& resultsFileName,
                   const std::function<void(const std::string&)>& onWarning,
                   const std::function<void(std::int64_t, std::int64_t)>& onProgress = nullptr);

}  // namespace procrustes
