// A test or a set of pairs spread over machines: which pieces to make, and the one result
// formed from the pieces, so that a front end only hands them out and gathers them.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "library/procrustes.h"

namespace procrustes {

// The slices of a test of N arrangements, perSlice shuffles each (the last may
// be shorter), in order: together they cover 2 .. N once. None when N < 2.
// perSlice below 1 is taken as 1.
std::vector<std::pair<std::int32_t, std::int32_t>> PlanSlices(std::int32_t arrangements,
                                                              std::int32_t perSlice);

// The result of Analyze(request) from the fit alone (Analyze of the request
// with no test) and the slices that cover 2 .. N: the count summed, the
// probability and the results text formed by the library from it, the
// statistics of the slices after the observed one, and the messages as a lone
// call says them. Error 106 when a slice's observed fit is not the fit's own
// bits (a worker of another build), or the slices do not cover 2 .. N in order.
AnalysisResult CombineSlices(const AnalysisRequest& request, const AnalysisResult& fit,
                             const std::vector<ArrangementSlice>& slices);

// The pairs i < j of K configurations, in AnalyzePairs' order, perGroup a group.
std::vector<std::vector<std::pair<int, int>>> PlanPairs(int count, int perGroup);

// A pair's figures from the lone Analyze of configurations i and j.
PairResult PairOf(int reference, int target, AnalysisResult&& lone);

// AnalyzePairs' result from the figures of every pair i < j, in its order: the
// adjustments over all pairs and the m12 matrix.
PairsResult CombinePairs(int count, std::vector<PairResult> pairs);

}  // namespace procrustes
