// Analyze: one analysis for a caller, through the boundary that gives it control back.
#include "library/procrustes.h"

#include <cmath>
#include <cstring>

#include "analysis/analysis.h"
#include "matrix/storage.h"
#include "procrustes/standardize.h"
#include "protest/random_source.h"
#include "library/call_guard.h"
#include "library/data_file.h"
#include "library/pair_inputs.h"
#include "library/request_options.h"
#include "threads/parallel.h"
#include "system/heap.h"
#include "system/run_error.h"
#include "system/shown_text.h"

namespace procrustes {
namespace {

// The matrices a fit holds at once (the request's two copied in, the
// standardised pair, its transpose, the rotated and the residuals, and the
// centring's, with its transpose up to DialogueMostCount rows): the least the analysis needs, known from the sizes, so
// that a pair beyond memory is refused before anything is allocated. The
// number texts and the test's storage come on top, each large block weighed
// again as it is asked for (system/heap.h).
std::uint64_t LeastAnalysisBytes(std::int64_t n, std::int64_t p) {
  const std::uint64_t transposes = n <= DialogueMostCount ? 2 : 1;
  return 7 * MatrixBytes(n, p) + transposes * MatrixBytes(p, n);
}

void CheckMemory(const AnalysisRequest& r) {
  const std::uint64_t wanted = LeastAnalysisBytes(r.reference.rows, r.reference.columns);
  const std::uint64_t left = MemoryLeftFor(wanted);
  if (wanted > left)
    throw Error(HeapOverflow, "Analyze",
                "an analysis of " + std::to_string(r.reference.rows) + " rows of " +
                    std::to_string(r.reference.columns) + " needs at least " +
                    std::to_string(wanted) + " bytes for its matrices, and " +
                    std::to_string(left) +
                    " are available (the least of the address space left, the container's "
                    "memory left, MemAvailable and the heap's limit)");
}

void CheckShapes(const AnalysisRequest& r) {
  const Configuration* both[] = {&r.reference, &r.target};
  for (const Configuration* c : both) {
    const char* role = c == &r.reference ? "the reference configuration" : "the target configuration";
    if (c->view.data != nullptr && !c->values.empty())
      throw Error(InvalidNumericFormat, "Analyze",
                  std::string(role) + " has both a view of an array and " +
                      std::to_string(c->values.size()) + " values of its own: give one of them");
    const std::size_t held = c->view.data != nullptr ? 0
                             : static_cast<std::size_t>(c->rows) * static_cast<std::size_t>(c->columns);
    if (c->rows < 0 || c->columns < 0 || c->values.size() != held)
      throw Error(InvalidNumericFormat, "Analyze",
                  std::string(role) + " holds " + std::to_string(c->values.size()) +
                      " values, not its " + std::to_string(c->rows) + " rows of " +
                      std::to_string(c->columns));
  }
  // Every caller's strata, the installed library's included, by the bindings' one check.
  if (!r.strata.empty()) CheckStrata(r.strata, r.reference.rows, r.reference.rowNames, "Analyze");
  if (!r.design.plots.empty())
    CheckPlots(r.design.plots, r.reference.rows, r.reference.rowNames, "Analyze");
  if (r.reference.rows != r.target.rows || r.reference.columns != r.target.columns)
    throw Error(InvalidNumericFormat, "Analyze",
                "the reference configuration is " + std::to_string(r.reference.rows) + " x " +
                    std::to_string(r.reference.columns) + " but the target is " +
                    std::to_string(r.target.rows) + " x " + std::to_string(r.target.columns));
  CheckMemory(r);
}

Matrix EngineMatrixOf(const Configuration& c) {
  Matrix m;
  AllocMatrix(m, c.rows, c.columns);
  for (int i = 1; i <= c.rows; ++i)
    for (int j = 1; j <= c.columns; ++j)
      m[i][j] = ValueAt(c, i - 1, j - 1);
  return m;
}

// The random source is the caller thread's own; a call leaves it as it found it.
struct RandomStateScope {
  std::uint32_t saved = RandomState;
  explicit RandomStateScope(std::uint32_t seed) { RandomState = seed; }
  ~RandomStateScope() { RandomState = saved; }
};

// The request's configurations in the program's matrices, for the analysis.
struct Inputs {
  AnalysisInput input;
  explicit Inputs(const AnalysisRequest& request, bool standardised = false) {
    input.standardised = standardised;
    input.n = request.reference.rows;
    input.p = request.reference.columns;
    input.permutations = request.arrangements;
    input.distribution = request.distribution;
    input.rotationOnly = request.rotationOnly;
    input.rotationRequired = true;
    input.strata = request.strata;
    input.design = request.design;
    input.countedAsGood = request.countedAsGood;
    input.referenceName = Described("the reference configuration", request.reference);
    input.targetName = Described("the target configuration", request.target);
    input.reference = EngineMatrixOf(request.reference);
    input.target = EngineMatrixOf(request.target);
  }
  // Runs only when the call succeeds; a failed call's blocks go back at its boundary.
  void Free() {
    FreeMatrix(input.reference, input.n, input.p);
    FreeMatrix(input.target, input.n, input.p);
  }
};

// One call for the request: its hooks, its seed, its boundary. The
// warnings that no hook took come back, or with the failure.
std::vector<std::string> RequestCall(const AnalysisRequest& request,
                                     const std::function<void()>& body) {
  CallState state;
  state.interrupt = request.interrupt;
  state.onWarning = request.onWarning;
  state.onProgress = request.onProgress;
  RandomStateScope random(request.seed);
  ThreadCapScope cap(request.threads);
  // Parked threads, started once, spare every later call the start of its own.
  StartWorkerPool();
  try {
    GuardedCall(state, [&] {
      ProcedureScope scope("Analyze");
      body();
    });
  } catch (Error& failure) {
    // The messages come before the failure they announce.
    failure.warnings = std::move(state.warnings);
    throw;
  }
  return std::move(state.warnings);
}

}  // namespace

Extended ValueAt(const Configuration& c, std::int64_t i, std::int64_t j) {
  const ArrayView& v = c.view;
  if (v.data == nullptr) return c.values[static_cast<std::size_t>(i * c.columns + j)];
  const std::int64_t at = i * v.rowStride + j * v.columnStride;
  switch (v.element) {
    case ArrayView::Element::Doubles:
      return static_cast<const double*>(v.data)[at];
    case ArrayView::Element::Extendeds:
      return static_cast<const Extended*>(v.data)[at];
    case ArrayView::Element::TenByteExtendeds: {
      const auto* bytes = static_cast<const unsigned char*>(v.data) + at * 10;
      std::uint64_t significand;
      std::uint16_t signAndExponent;
      std::memcpy(&significand, bytes, 8);
      std::memcpy(&signAndExponent, bytes + 8, 2);
      return FromBits(significand, signAndExponent);
    }
  }
  return 0;
}

Configuration ViewOf(const Configuration& c) {
  Configuration v;
  v.rows = c.rows;
  v.columns = c.columns;
  v.rowNames = c.rowNames;
  v.columnNames = c.columnNames;
  v.name = c.name;
  if (c.view.data != nullptr) {
    v.view = c.view;
  } else if (c.values.size() !=
             static_cast<std::size_t>(c.rows) * static_cast<std::size_t>(c.columns)) {
    v.values = c.values;  // as it is, for the call to refuse with its words
  } else {
    v.view.data = c.values.data();
    v.view.element = ArrayView::Element::Extendeds;
    v.view.rowStride = c.columns;
    v.view.columnStride = 1;
  }
  return v;
}

namespace {

AnalysisResult AnalyzeInputs(const AnalysisRequest& request, bool standardised) {
  CheckShapes(request);
  AnalysisResult result;
  const auto n = request.reference.rows;
  const auto p = request.reference.columns;
  result.warnings = RequestCall(request, [&] {
    Inputs inputs(request, standardised);
    AnalysisInput& input = inputs.input;
    std::string text;
    TextFile results;
    if (!request.resultsFile.empty()) {
      AssignName(results, request.resultsFile, "the results file");
    } else {
      AssignMemory(results, &text);
    }
    AnalysisOutcome outcome;
    // Text nobody reads is not formed: only its file, or its text when asked.
    input.resultsFile = request.resultsText || !request.resultsFile.empty();
    AnalyzeInput(input, results, &outcome);
    inputs.Free();
    result.n = n;
    result.p = p;
    result.rotation = std::move(outcome.rotation);
    result.reference = std::move(outcome.reference);
    result.rotated = std::move(outcome.rotated);
    result.residuals = std::move(outcome.residuals);
    result.observationResiduals = std::move(outcome.observationResiduals);
    result.r = outcome.s;
    result.rss = outcome.rss;
    result.m12 = outcome.m12;
    result.rotationOnly = request.rotationOnly;
    result.turned = outcome.turned;
    result.probability = outcome.probability;
    result.asGood = outcome.asGood;
    result.arrangements = outcome.permutations > 0 ? outcome.permutations : 0;
    result.pValue = ProbabilityFraction(result.asGood, result.arrangements);
    result.seed = request.seed;
    result.statistics.assign(outcome.statistics.begin(), outcome.statistics.end());
    if (request.resultsText) {
      if (request.resultsFile.empty())
        result.resultsText = std::move(text);
    }
  });
  return result;
}

}  // namespace

AnalysisResult Analyze(const AnalysisRequest& request) { return AnalyzeInputs(request, false); }

AnalysisResult AnalyzeStandardised(const AnalysisRequest& request) {
  return AnalyzeInputs(request, true);
}

std::vector<std::vector<Extended>> StandardiseEach(const std::vector<Configuration>& configurations,
                                                   const AnalysisRequest& options) {
  std::vector<std::vector<Extended>> standardised(configurations.size());
  for (std::size_t c = 0; c < configurations.size(); ++c) {
    const Configuration& x = configurations[c];
    // A shape the analysis refuses is left to the lone analyses, which say why.
    const std::size_t count = static_cast<std::size_t>(x.rows) * static_cast<std::size_t>(x.columns);
    if (x.rows <= 0 || x.columns <= 0 ||
        (x.view.data == nullptr ? x.values.size() != count : !x.values.empty()))
      continue;
    const int n = x.rows, p = x.columns;
    AnalysisRequest request = options;
    request.reference = Configuration();
    request.target = Configuration();
    try {
      RequestCall(request, [&] {
        Matrix input = EngineMatrixOf(x), output = nullptr;
        AllocMatrix(output, n, p);
        Standardize(input, output, n, p);
        // A trap of the scaling is raised here, not left for the pairs' arithmetic.
        Checkpoint();
        std::vector<Extended> values;
        values.reserve(count);
        for (int i = 1; i <= n; ++i)
          for (int j = 1; j <= p; ++j) values.push_back(output[i][j]);
        FreeMatrix(input, n, p);
        FreeMatrix(output, n, p);
        standardised[c] = std::move(values);
      });
    } catch (const Error& failure) {
      // A configuration that cannot be scaled fails each of its pairs as a lone analysis
      // does, in its role's words; only an interrupt ends the pairs here.
      if (failure.code == KeyboardInterrupt) throw;
    }
  }
  return standardised;
}

ArrangementSlice AnalyzeSlice(const AnalysisRequest& request, std::int32_t first,
                              std::int32_t last) {
  CheckShapes(request);
  if (first < 2 || last < first || last > request.arrangements)
    throw Error(InvalidNumericFormat, "AnalyzeSlice",
                "arrangements " + std::to_string(first) + " to " + std::to_string(last) +
                    " are not a slice of a test of " + std::to_string(request.arrangements) +
                    " (the observed arrangement is 1; a slice lies within 2 to N)");
  ArrangementSlice slice;
  slice.first = first;
  slice.last = last;
  slice.warnings = RequestCall(request, [&] {
    Inputs inputs(request);
    SliceOutcome outcome;
    AnalyzePermutationSlice(inputs.input, first - 1, last - 1, outcome);
    inputs.Free();
    slice.asGood = outcome.asGood;
    slice.observed = outcome.observed;
    slice.statistics.assign(outcome.statistics.begin(), outcome.statistics.end());
  });
  return slice;
}

void AnalyzeToFile(Extended** reference, Extended** target, int n, int p,
                   std::int32_t arrangements, const std::string& resultsFileName,
                   const std::function<void(const std::string&)>& onWarning,
                   const std::function<void(std::int64_t, std::int64_t)>& onProgress) {
  CallState state;
  state.onWarning = onWarning;
  state.onProgress = onProgress;
  GuardedCall(state, [&] {
    AnalyzeAndReport(reference, target, n, p, arrangements, resultsFileName);
  });
}

}  // namespace procrustes
