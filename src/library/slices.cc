// Planning the pieces of a spread test or set of pairs, and forming the one result from them.
#include "library/slices.h"

#include <utility>
#include <algorithm>
#include <cstddef>
#include <string>

#include "arithmetic/extended.h"
#include "system/run_error.h"

namespace procrustes {
namespace {

// Equal here means the same representation, not the same number: +0 and -0 differ, though == calls
// them equal, and a NaN matches itself when its bits are the same. The two fields are compared one
// by one, so padding bytes have no say.
bool SameBits(Extended a, Extended b) {
  ExtendedBits x = BitsOf(a), y = BitsOf(b);
  return x.significand == y.significand && x.signAndExponent == y.signAndExponent;
}

void CheckSlices(const AnalysisRequest& request, const AnalysisResult& fit,
                 const std::vector<ArrangementSlice>& slices) {
  // The next arrangement due, from 2 because arrangement 1 is the observed one. It is 64 bits wide
  // so that one past a last of 2147483647 still fits.
  std::int64_t next = 2;
  for (const ArrangementSlice& slice : slices) {
    if (slice.first != next || slice.last < slice.first)
      throw Error(InvalidNumericFormat, "CombineSlices",
                  "the slices do not cover arrangements 2 to " +
                      std::to_string(request.arrangements) + " in order: one starts at " +
                      std::to_string(slice.first) + " where " + std::to_string(next) +
                      " was due");
    if (!SameBits(slice.observed, fit.rss))
      throw Error(InvalidNumericFormat, "CombineSlices",
                  "the observed fit of arrangements " + std::to_string(slice.first) + " to " +
                      std::to_string(slice.last) +
                      " differs from this fit in its bits: every worker needs the same build");
    next = static_cast<std::int64_t>(slice.last) + 1;
  }
  // The loop finds gaps and overlaps but not a list that stops early. For 10 arrangements an empty
  // list leaves next at 2, not 11, and is refused here; below 2 arrangements nothing is due.
  if (request.arrangements >= 2 && next != static_cast<std::int64_t>(request.arrangements) + 1)
    throw Error(InvalidNumericFormat, "CombineSlices",
                "the slices end at arrangement " + std::to_string(next - 1) + ", not at " +
                    std::to_string(request.arrangements));
}

}  // namespace

std::vector<std::pair<std::int32_t, std::int32_t>> PlanSlices(std::int32_t arrangements,
                                                              std::int32_t perSlice) {
  std::vector<std::pair<std::int32_t, std::int32_t>> plan;
  // A size below 1 would keep the loop from advancing. In 64 bits the steps cannot overflow: with
  // 1073741823 a slice and 2147483647 arrangements, first goes 2, 1073741825, 2147483648, and that
  // last value ends the loop.
  const std::int64_t size = std::max<std::int32_t>(perSlice, 1);
  for (std::int64_t first = 2; first <= arrangements; first += size)
    plan.emplace_back(static_cast<std::int32_t>(first),
                      static_cast<std::int32_t>(std::min<std::int64_t>(first + size - 1, arrangements)));
  return plan;
}

AnalysisResult CombineSlices(const AnalysisRequest& request, const AnalysisResult& fit,
                             const std::vector<ArrangementSlice>& slices) {
  // The check comes before any figure is formed, so a sum over missing or repeated arrangements
  // never reaches the probability.
  CheckSlices(request, fit, slices);
  std::int64_t asGood = 0;
  for (const ArrangementSlice& slice : slices) asGood += slice.asGood;
  AnalysisRequest counting = request;
  // The summed count enters the request, and Analyze forms the probability, the p-value and the
  // text from it, so no formula is repeated here. The distribution is off because the statistics
  // are taken from the slices below.
  counting.countedAsGood = asGood;
  counting.distribution = false;
  AnalysisResult counted = Analyze(counting);
  // The fit is the base: a field not overwritten below keeps its value.
  AnalysisResult result = fit;
  result.probability = counted.probability;
  result.pValue = counted.pValue;
  result.resultsText = std::move(counted.resultsText);
  result.asGood = asGood;
  result.arrangements = counted.arrangements;
  result.statistics.clear();
  if (request.distribution) {
    // The observed value goes first, as arrangement 1, and the slices follow in the order
    // CheckSlices has confirmed.
    result.statistics.push_back(fit.rss);
    for (const ArrangementSlice& slice : slices)
      result.statistics.insert(result.statistics.end(), slice.statistics.begin(),
                               slice.statistics.end());
  }
  result.warnings.insert(result.warnings.end(), fit.warnings.begin(), fit.warnings.end());
  for (const ArrangementSlice& slice : slices)
    result.warnings.insert(result.warnings.end(), slice.warnings.begin(), slice.warnings.end());
  return result;
}

std::vector<std::vector<std::pair<int, int>>> PlanPairs(int count, int perGroup) {
  std::vector<std::vector<std::pair<int, int>>> plan;
  const auto size = static_cast<std::size_t>(std::max(perGroup, 1));
  for (int i = 0; i < count; ++i)
    for (int j = i + 1; j < count; ++j) {
      // A group is opened only when a pair is waiting for it, so no group is empty, and a count
      // below 2 gives an empty plan. Four configurations, two pairs a group: (0,1) (0,2), then
      // (0,3) (1,2), then (1,3) (2,3).
      if (plan.empty() || plan.back().size() == size) plan.emplace_back();
      plan.back().emplace_back(i, j);
    }
  return plan;
}

// The adjusted probabilities are not set here, since they depend on all the pairs: CombinePairs
// forms them. The warnings are moved out of lone, so the caller should not read them there
// afterwards.
PairResult PairOf(int reference, int target, AnalysisResult&& lone) {
  PairResult pair;
  pair.reference = reference;
  pair.target = target;
  pair.m12 = lone.m12;
  pair.r = lone.r;
  pair.rss = lone.rss;
  pair.probability = lone.probability;
  pair.asGood = lone.asGood;
  pair.pValue = lone.pValue;
  pair.warnings = std::move(lone.warnings);
  return pair;
}

}  // namespace procrustes
