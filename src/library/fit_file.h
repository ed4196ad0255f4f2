// The non-symmetric fit as a JSON document: written in full precision, read back for predict.
//
// The document (README.md, "The scaled fit and predict") holds "format"
// (FitFormatVersion), "document": "fit", the inputs, "fit" (scale, rotation,
// translation and the column means) and "summary" (ss, rmse, the residual
// quantiles); with the results, also "results" (Xc, Yrot, the residuals).
#pragma once

#include <string>
#include <vector>

#include "library/procrustes.h"
#include "library/scaled_fit.h"

namespace procrustes {

constexpr int FitFormatVersion = 1;

// The document of `fit` of request's target onto its reference (whose names
// are the file names, whose column names are carried), with `rowNames` (none
// or one per observation); withResults adds the n x p figures. The caller's
// floating-point state is left as it was.
std::string FitJson(const Configuration& reference, const Configuration& target,
                    const TargetFitResult& fit, const std::vector<std::string>& rowNames,
                    bool withResults);

// The transformation of a fit document's text; `name` (the file) names it in
// the words of a refusal. Throws Error 106 for a text that is not such a
// document: not JSON, another document or format, a field missing, of the
// wrong kind or size, or a number that is not finite.
FittedTransformation ParseFitJson(const std::string& text, const std::string& name);

// The same, read from the file `path` (2, 3, 5 ... when it cannot be read).
FittedTransformation ReadFitFile(const std::string& path);

}  // namespace procrustes
