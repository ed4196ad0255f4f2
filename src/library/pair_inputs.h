// The pairs of K configurations fit from each configuration standardised once, not once a pair.
#pragma once

#include <vector>

#include "library/procrustes.h"

namespace procrustes {

// Each configuration standardised as the fit standardises it (row by row), or none where
// the analysis would refuse its shape or it cannot be scaled: its pairs then run as lone
// analyses, which fail in their own words. Throws Error only when interrupted.
std::vector<std::vector<Extended>> StandardiseEach(const std::vector<Configuration>& configurations,
                                                   const AnalysisRequest& options);

// Analyze of a request whose reference and target hold standardised values: the same bits
// as Analyze of the configurations they were standardised from.
AnalysisResult AnalyzeStandardised(const AnalysisRequest& request);

}  // namespace procrustes
