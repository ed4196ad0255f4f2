// The results of one analysis as a JSON document, every number in full precision.
//
// The fields are described, with an example, in README.md ("The JSON
// document"); JsonFormatVersion changes whenever a field changes meaning or
// goes, not when one is added.
#pragma once

#include <string>
#include <vector>

#include "library/procrustes.h"

namespace procrustes {

constexpr int JsonFormatVersion = 1;

// The document of `result`, the analysis of `request` (whose configurations'
// names are the file names), with `rowNames` (none, or one per observation)
// and the warnings the run gave. The caller's floating-point state is left as it was.
std::string ResultsJson(const AnalysisRequest& request, const AnalysisResult& result,
                        const std::vector<std::string>& rowNames,
                        const std::vector<std::string>& warnings);

// The document of an analysis of every pair (AnalyzePairs) of `configurations`
// (whose names are the file names) with the options of `options`: the inputs,
// each pair's figures, one pair a line, and the m12 matrix, with `rowNames`
// (none, or one per observation). The caller's floating-point state is left as it was.
std::string PairsJson(const std::vector<Configuration>& configurations,
                      const AnalysisRequest& options, const PairsResult& result,
                      const std::vector<std::string>& rowNames);

// The shortest decimal that a correctly rounded 80-bit reader (strtold) reads
// back to the same bits as x, as a JSON number with a decimal point or an
// exponent ("0.7924", "-0.0", "1.5e-12"); "null" for a NaN or an infinity.
std::string ShortestDecimal(Extended x);

// {"min": .., "q1": .., "median": .., "q3": .., "max": ..} of the residuals, on one line.
struct FitSummary;
std::string ResidualQuantilesJson(const FitSummary& summary);

// text as a JSON string, quoted and escaped (a byte that is not UTF-8 becomes U+FFFD).
std::string JsonString(const std::string& text);

}  // namespace procrustes
