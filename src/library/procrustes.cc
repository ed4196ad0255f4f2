// Analyze: one analysis for a caller, through the boundary that gives it control back.
#include "library/procrustes.h"

#include <cmath>

#include "analysis/analysis.h"
#include "matrix/storage.h"
#include "procrustes/standardize.h"
#include "protest/random_source.h"
#include "library/call_guard.h"
#include "library/data_file.h"
#include "library/pair_inputs.h"
#include "library/request_options.h"
#include "threads/parallel.h"
#include "system/run_error.h"
#include "system/shown_text.h"

namespace procrustes {
namespace {

// The dialogue refuses counts beyond these: the analysis needs a p x n
// transpose, and no vector or row may pass 6552 elements.
void CheckShapes(const AnalysisRequest& r) {
  const Configuration* both[] = {&r.reference, &r.target};
  for (const Configuration* c : both) {
    const char* role = c == &r.reference ? "the reference configuration" : "the target configuration";
    if (c->rows < 0 || c->columns < 0 ||
        c->values.size() != static_cast<std::size_t>(c->rows) * static_cast<std::size_t>(c->columns))
      throw Error(InvalidNumericFormat, "Analyze",
                  std::string(role) + " holds " + std::to_string(c->values.size()) +
                      " values, not its " + std::to_string(c->rows) + " rows of " +
                      std::to_string(c->columns));
    if (c->rows > MaxMatrixColumns || c->columns > MaxMatrixColumns)
      throw Error(HeapOverflow, "Analyze",
                  std::string(role) + " has " + std::to_string(c->rows) + " rows of " +
                      std::to_string(c->columns) + ": more than 6552 of either cannot be analysed");
  }
  // Every caller's strata, the installed library's included, by the bindings' one check.
  if (!r.strata.empty()) CheckStrata(r.strata, r.reference.rows, r.reference.rowNames, "Analyze");
  if (r.reference.rows != r.target.rows || r.reference.columns != r.target.columns)
    throw Error(InvalidNumericFormat, "Analyze",
                "the reference configuration is " + std::to_string(r.reference.rows) + " x " +
                    std::to_string(r.reference.columns) + " but the target is " +
                    std::to_string(r.target.rows) + " x " + std::to_string(r.target.columns));
}

Matrix EngineMatrixOf(const Configuration& c) {
  Matrix m;
  AllocMatrix(m, static_cast<std::int16_t>(c.rows), static_cast<std::int16_t>(c.columns));
  for (int i = 1; i <= c.rows; ++i)
    for (int j = 1; j <= c.columns; ++j)
      m[i][j] = c.values[static_cast<std::size_t>(i - 1) * static_cast<std::size_t>(c.columns) +
                         static_cast<std::size_t>(j - 1)];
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
    // Text that nobody reads is not formed: the figures do not depend on it.
    input.resultsText = request.resultsText || !request.resultsFile.empty();
    input.n = static_cast<std::int16_t>(request.reference.rows);
    input.p = static_cast<std::int16_t>(request.reference.columns);
    input.permutations = request.arrangements;
    input.distribution = request.distribution;
    input.rotationOnly = request.rotationOnly;
    input.rotationRequired = true;
    input.strata = request.strata;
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

AnalysisResult AnalyzeInputs(const AnalysisRequest& request, bool standardised) {
  CheckShapes(request);
  AnalysisResult result;
  const auto n = static_cast<std::int16_t>(request.reference.rows);
  const auto p = static_cast<std::int16_t>(request.reference.columns);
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
    result.arrangements = request.arrangements > 0 ? request.arrangements : 0;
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
    if (x.rows <= 0 || x.columns <= 0 || x.rows > MaxMatrixColumns ||
        x.columns > MaxMatrixColumns ||
        x.values.size() != static_cast<std::size_t>(x.rows) * static_cast<std::size_t>(x.columns))
      continue;
    const auto n = static_cast<std::int16_t>(x.rows), p = static_cast<std::int16_t>(x.columns);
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
        values.reserve(x.values.size());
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

void AnalyzeToFile(Extended** reference, Extended** target, std::int16_t n, std::int16_t p,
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
