// Reading the JSON document of procrustes (its --json output) into the numbers of a picture, with
// a located reason when it is not one.
#pragma once

#include <istream>

#include "plot/json_reader.h"
#include "plot/results_file.h"

namespace procrustes::plot {

// Reads the fields a picture needs (inputs.n, inputs.p, inputs.row_names, and the matrices,
// observation residuals, rss, m12 and probability of results), each checked for its kind and
// shape; fields it does not know are read past. Values are kept at full precision, and the
// figures the picture prints get the results file's text. The document is read a token at a time,
// so memory stays bounded on any input. On failure `results` is unspecified; a failure of the
// stream is a systemError.
bool ReadJsonResults(std::istream& in, Results& results, ReadFailure& failure,
                     const JsonLimits& limits = {}, const FitLimits& fit = {});

}  // namespace procrustes::plot
