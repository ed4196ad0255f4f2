// AnalyzeAndReport: the rotation fit, the results file and, when asked, the permutation test.
#include "analysis/analysis.h"

#include <string>
#include <vector>

#include "procrustes/fit.h"
#include "procrustes/results_file.h"
#include "protest/protest.h"
#include "threads/parallel.h"
#include "threads/parallel_text.h"
#include "system/termination.h"
#include "svd/svdcmp.h"

namespace procrustes {
namespace {

std::vector<Extended> RowsOf(Matrix m, int rows, int columns) {
  std::vector<Extended> values;
  values.reserve(static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns));
  for (int i = 1; i <= rows; ++i)
    for (int j = 1; j <= columns; ++j) values.push_back(m[i][j]);
  return values;
}

void KeepFigures(const FitWork& k, int n, int p, AnalysisOutcome& outcome) {
  outcome.n = n;
  outcome.p = p;
  outcome.rotation = RowsOf(k.h, p, p);
  outcome.reference = RowsOf(k.xs, n, p);
  outcome.rotated = RowsOf(k.yr, n, p);
  outcome.residuals = RowsOf(k.e2, n, p);
  outcome.observationResiduals.assign(k.e + 1, k.e + 1 + (n > 0 ? n : 0));
}

// A design that enumerates its arrangements runs all of them: *permutations
// becomes their count.
ProtestOptions TestOptions(const AnalysisInput& input, std::int32_t* permutations) {
  ProtestOptions options;
  if (!input.strata.empty()) options.strata = StrataOfLabels(input.strata);
  options.rotationOnly = input.rotationOnly;
  if (!IsFreeDesign(input.design) || input.design.complete) {
    options.design = MakeDesign(input.design, options.strata, input.n);
    if (PlanEnumeration(input.design, options.design, *permutations))
      *permutations = static_cast<std::int32_t>(options.design.arrangements);
  }
  return options;
}

}  // namespace

void AnalyzeInput(const AnalysisInput& input, TextFile& results, AnalysisOutcome* outcome) {
  ProcedureScope scope("AnalyzeAndReport");
  const int n = input.n, p = input.p;
  std::int32_t permutations = input.permutations;
  // Before the fit: a design that cannot be laid out fails with no file written.
  const ProtestOptions options =
      permutations > 0 ? TestOptions(input, &permutations) : ProtestOptions{};
  FitWork k;
  AllocFitWork(k, n, p);
  Fit(k, input.reference, input.target, n, p, input.referenceName, input.targetName,
      input.rotationOnly, input.rotationRequired, input.standardised);
  // Formed here, not after the coordinates are written, so the permutations
  // can be compared with it: the singular values of a cross-product of two
  // standardised configurations are at most p, so these sums cannot overflow
  // and moving them changes no failure.
  Real48 s = SumOfSingularValues(k.w, p, k.turned);
  Real48 rss = ResidualSumOfSquares(s);
  // The texts of the blocks' numbers are formed ahead, in pieces: by this
  // thread as it writes them, and by the workers once they have nothing else
  // to do. Conversions cannot fail, so this changes nothing the run shows.
  NumberTexts texts;
  if (input.resultsFile) StartNumberTexts(texts, BlockNumbers(k, n, p), 4);

  // The permutations need nothing the file is written from: they start now,
  // on the other cores, and the test takes them in order after the m12 line.
  // Declared after the texts, so that a run dropped by a failure stops its
  // workers before the texts they help with go.
  std::vector<Real48> statistics;
  if (input.distribution && permutations > 0)
    statistics.resize(static_cast<std::size_t>(permutations));
  ProtestRun run;
  WorkerGroup textHelpers;
  const bool counted = input.countedAsGood >= 0;
  if (permutations > 0 && !counted)
    run = StartProtest(k.xsT, k.ys, n, p, permutations, rss,
                       [&texts] { HelpWithNumberTexts(texts); },
                       statistics.empty() ? nullptr : statistics.data(), options);
  // No permutation to compute: the workers take the texts at once.
  if ((permutations <= 1 || counted) && texts.values.size() >= ManyTexts)
    LaunchOnWorkers(textHelpers, UsableCores(), [&texts](int) { HelpWithNumberTexts(texts); });

  if (input.resultsFile) {
    OpenForWriting(results);
    CheckIo();
    WriteBlocks(results, texts, n, p);
  }
  WaitForWorkers(textHelpers);

  Real48 m12 = 1.0L - s * s;
  if (input.resultsFile) WriteSummary(results, rss, m12);
  // No test ran: NAN, for 0.0000 would read as highly significant and 1.0000 as a test.
  Extended probability = __builtin_nanl("");
  std::int64_t asGood = 0;
  if (permutations > 0 && counted) {
    asGood = input.countedAsGood;
    probability = ProtestProbability(asGood, permutations);
  } else if (permutations > 0) {
    FailureContext testing("the permutation test");
    probability = FinishProtest(run, permutations, &asGood);
  }
  if (input.resultsFile) {
    WriteProbability(results, probability);
    CloseText(results);
    CheckIo();
  }
  if (outcome != nullptr) {
    KeepFigures(k, n, p, *outcome);
    outcome->s = s;
    outcome->rss = rss;
    outcome->m12 = m12;
    outcome->probability = probability;
    outcome->asGood = asGood;
    outcome->permutations = permutations;
    outcome->turned = k.turned;
    outcome->statistics = std::move(statistics);
  }
  FreeFitWork(k, n, p);
}

void AnalyzePermutationSlice(const AnalysisInput& input, std::int32_t first, std::int32_t last,
                             SliceOutcome& outcome) {
  ProcedureScope scope("AnalyzeAndReport");
  const int n = input.n, p = input.p;
  std::int32_t permutations = input.permutations;
  const ProtestOptions options = TestOptions(input, &permutations);
  if (last >= permutations)
    throw Error(InvalidNumericFormat, "RunProtest",
                "the design enumerates " + std::to_string(permutations) +
                    " arrangements, fewer than the slice's last, " + std::to_string(last + 1));
  FitWork k;
  AllocFitWork(k, n, p);
  Fit(k, input.reference, input.target, n, p, input.referenceName, input.targetName,
      input.rotationOnly, input.rotationRequired, input.standardised);
  outcome.observed = ResidualSumOfSquares(SumOfSingularValues(k.w, p, k.turned));
  outcome.statistics.clear();
  if (input.distribution && last >= first)
    outcome.statistics.resize(static_cast<std::size_t>(last - first + 1));
  {
    FailureContext testing("the permutation test");
    ProtestRun run = StartProtestSlice(
        k.xsT, k.ys, n, p, first, last, outcome.observed,
        outcome.statistics.empty() ? nullptr : outcome.statistics.data(), options);
    outcome.asGood = CountProtestSlice(run);
  }
  FreeFitWork(k, n, p);
}

void AnalyzeAndReport(Matrix& reference, Matrix& target, int n, int p,
                      std::int32_t permutations, const std::string& resultsFileName) {
  AnalysisInput input;
  input.reference = reference;
  input.target = target;
  input.n = n;
  input.p = p;
  input.permutations = permutations;
  TextFile results;
  AssignName(results, resultsFileName, "the results file");
  AnalyzeInput(input, results, nullptr);
}

}  // namespace procrustes
