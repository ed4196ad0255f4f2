// Every pair of K configurations: the lone analyses side by side or one after another, and
// the adjusted probabilities.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <numeric>

#include "library/pair_inputs.h"
#include "library/procrustes.h"
#include "library/slices.h"
#include "threads/parallel.h"
#include "system/run_error.h"
#include "system/shown_text.h"

namespace procrustes {
namespace {

// The probabilities that take part, in ascending order, ties in their order.
std::vector<std::size_t> AscendingOrder(const std::vector<Extended>& p) {
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < p.size(); ++i)
    if (!std::isnan(p[i])) order.push_back(i);
  std::stable_sort(order.begin(), order.end(),
                   [&p](std::size_t a, std::size_t b) { return p[a] < p[b]; });
  return order;
}

// A test this small is done sooner on one core beside the others than on
// every core in turn: the arithmetic of a permutation is about n p² + p³.
bool SideBySide(const std::vector<Configuration>& c, const AnalysisRequest& options,
                std::size_t pairs, int cores) {
  if (cores <= 1 || pairs <= 1) return false;
  const double n = c[0].rows, p = c[0].columns;
  const double perPair = (n * p * p + 30 * p * p * p) * std::max(options.arrangements, 1);
  return pairs >= static_cast<std::size_t>(cores) || perPair < 5e8;
}

// Which pair failed, for a failure among many: "the pair of "a.csv" and "c.csv": ".
std::string PairWords(const std::vector<Configuration>& c, const PairResult& pair) {
  const Configuration &x = c[static_cast<std::size_t>(pair.reference)],
                      &y = c[static_cast<std::size_t>(pair.target)];
  if (x.name.empty() || y.name.empty())
    return "the pair of configurations " + std::to_string(pair.reference + 1) + " and " +
           std::to_string(pair.target + 1) + " (counted from 1): ";
  return "the pair of " + Quoted(x.name) + " and " + Quoted(y.name) + ": ";
}

// c with other values of its shape: its names stay, for the words of a failure.
// A view of the standardised values, so that no pair copies them.
Configuration WithValues(const Configuration& c, const std::vector<Extended>& values) {
  Configuration copy;
  copy.rows = c.rows;
  copy.columns = c.columns;
  copy.view.data = values.data();
  copy.view.element = ArrayView::Element::Extendeds;
  copy.view.rowStride = c.columns;
  copy.view.columnStride = 1;
  copy.rowNames = c.rowNames;
  copy.columnNames = c.columnNames;
  copy.name = c.name;
  return copy;
}

}  // namespace

double ProbabilityFraction(std::int64_t asGood, std::int64_t arrangements) {
  if (arrangements <= 0) return __builtin_nan("");
  // Both counts are exact in a double, and one IEEE division rounds their quotient once.
  return static_cast<double>(asGood + 1) / static_cast<double>(arrangements);
}

std::vector<Extended> HolmAdjusted(const std::vector<Extended>& probabilities) {
  std::vector<Extended> adjusted(probabilities.size(), __builtin_nanl(""));
  std::vector<std::size_t> order = AscendingOrder(probabilities);
  const auto m = static_cast<Extended>(order.size());
  Extended running = 0;
  for (std::size_t j = 0; j < order.size(); ++j) {
    Extended value = std::min<Extended>(1, (m - static_cast<Extended>(j)) * probabilities[order[j]]);
    running = std::max(running, value);
    adjusted[order[j]] = running;
  }
  return adjusted;
}

std::vector<Extended> BenjaminiHochbergAdjusted(const std::vector<Extended>& probabilities) {
  std::vector<Extended> adjusted(probabilities.size(), __builtin_nanl(""));
  std::vector<std::size_t> order = AscendingOrder(probabilities);
  const auto m = static_cast<Extended>(order.size());
  Extended running = 1;
  for (std::size_t j = order.size(); j-- > 0;) {
    Extended value = m / static_cast<Extended>(j + 1) * probabilities[order[j]];
    running = std::min(running, value);
    adjusted[order[j]] = running;
  }
  return adjusted;
}

PairsResult AnalyzePairs(const std::vector<Configuration>& configurations,
                         const AnalysisRequest& options) {
  const int k = static_cast<int>(configurations.size());
  if (k < 2)
    throw Error(InvalidNumericFormat, "AnalyzePairs",
                "at least two configurations are needed, not " + std::to_string(k));
  PairsResult result;
  result.count = k;
  for (int i = 0; i < k; ++i)
    for (int j = i + 1; j < k; ++j) {
      PairResult pair;
      pair.reference = i;
      pair.target = j;
      result.pairs.push_back(pair);
    }
  // K centrings, not two a pair: a pair's standardised configurations are the bits its lone
  // analysis would compute.
  const std::vector<std::vector<Extended>> standardised = StandardiseEach(configurations, options);
  const int cores = options.threads > 0 ? std::min(options.threads, UsableCores()) : UsableCores();
  const bool sideBySide = SideBySide(configurations, options, result.pairs.size(), cores);
  std::atomic<std::size_t> next{0}, done{0};
  std::vector<std::exception_ptr> failures(result.pairs.size());
  std::atomic<bool> stop{false};
  auto work = [&](bool caller) {
    for (std::size_t q = next++; q < result.pairs.size() && !stop; q = next++) {
      PairResult& pair = result.pairs[q];
      const auto i = static_cast<std::size_t>(pair.reference), j = static_cast<std::size_t>(pair.target);
      const bool both = !standardised[i].empty() && !standardised[j].empty();
      AnalysisRequest request = options;
      // Read where they lie: a copy of both for every pair would double a large set's memory.
      request.reference = both ? WithValues(configurations[i], standardised[i]) : ViewOf(configurations[i]);
      request.target = both ? WithValues(configurations[j], standardised[j]) : ViewOf(configurations[j]);
      request.resultsText = false;
      request.resultsFile.clear();
      request.distribution = false;
      request.onProgress = nullptr;
      if (sideBySide) request.threads = 1;
      try {
        pair = PairOf(pair.reference, pair.target,
                      both ? AnalyzeStandardised(request) : Analyze(request));
      } catch (Error& error) {
        if (error.code != KeyboardInterrupt)
          error.message = PairWords(configurations, pair) +
                          (error.message.empty() ? WordsOfRunError(error.code) : error.message);
        for (std::string& warning : error.warnings)
          warning = PairWords(configurations, pair) + warning;
        failures[q] = std::make_exception_ptr(error);
        stop = true;
      } catch (...) {
        failures[q] = std::current_exception();
        stop = true;
      }
      ++done;
      if (caller && options.onProgress)
        options.onProgress(static_cast<std::int64_t>(done),
                           static_cast<std::int64_t>(result.pairs.size()));
    }
  };
  if (sideBySide) {
    // The pool's workers take pairs too (fewer when the system gives fewer threads, the same
    // pairs); the calling thread tells the caller how far they are.
    WorkerGroup group;
    LaunchOnWorkers(group, cores, [&work](int) { work(false); });
    work(true);
    WaitForWorkers(group);
  } else {
    work(true);
  }
  // The first failing pair in pair order is the one a lone run of each would meet first.
  for (const std::exception_ptr& failure : failures)
    if (failure) std::rethrow_exception(failure);

  return CombinePairs(k, std::move(result.pairs));
}

PairsResult CombinePairs(int count, std::vector<PairResult> pairs) {
  PairsResult result;
  result.count = count;
  result.pairs = std::move(pairs);
  const int k = count;
  std::vector<Extended> probabilities;
  for (const PairResult& pair : result.pairs) probabilities.push_back(pair.probability);
  std::vector<Extended> holm = HolmAdjusted(probabilities);
  std::vector<Extended> bh = BenjaminiHochbergAdjusted(probabilities);
  // The fractions' own adjustments: each double widens exactly, each adjusted value rounds once.
  std::vector<Extended> fractions;
  for (const PairResult& pair : result.pairs) fractions.push_back(pair.pValue);
  std::vector<Extended> fractionHolm = HolmAdjusted(fractions);
  std::vector<Extended> fractionBh = BenjaminiHochbergAdjusted(fractions);
  result.m12.assign(static_cast<std::size_t>(k) * static_cast<std::size_t>(k), 0);
  for (std::size_t q = 0; q < result.pairs.size(); ++q) {
    PairResult& pair = result.pairs[q];
    pair.holm = holm[q];
    pair.benjaminiHochberg = bh[q];
    pair.pHolm = static_cast<double>(fractionHolm[q]);
    pair.pBenjaminiHochberg = static_cast<double>(fractionBh[q]);
    auto i = static_cast<std::size_t>(pair.reference), j = static_cast<std::size_t>(pair.target);
    result.m12[i * static_cast<std::size_t>(k) + j] = pair.m12;
    result.m12[j * static_cast<std::size_t>(k) + i] = pair.m12;
  }
  return result;
}

}  // namespace procrustes
