// The fit with the target scaled onto the reference, as vegan's procrustes() and protest() give it.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "library/procrustes.h"

namespace procrustes {

// Both standardised, the target turned by H fits the reference best when it is
// also multiplied by r, the sum of the signed singular values: vegan reports
// that fit (its Yrot, residuals and their quantiles), whose residual sum of
// squares is m12 = 1 - r^2 rather than the analysis's 2 (1 - r).
struct ScaledFit {
  std::vector<Extended> rotated;    // r times the result's rotated target, n x p, row by row
  std::vector<Extended> residuals;  // per observation: the distance to the reference, n
};

// From a result of Analyze; the caller's floating-point state is left as it was.
ScaledFit ScaleToReference(const AnalysisResult& result);

// What vegan's summary.procrustes shows of a fit's residuals.
struct FitSummary {
  Extended ss = 0;    // the Procrustes sum of squares
  Extended rmse = 0;  // sqrt(ss / n)
  // Of the residuals per observation, by R's default quantile: Min, 1Q, Median, 3Q, Max.
  Extended quantiles[5] = {};
};
// Of the symmetric analysis, as vegan summarises its protest(): ss is m12 and
// the residuals are ScaleToReference's. The caller's floating-point state is left as it was.
FitSummary SummaryOf(const AnalysisResult& result);

// vegan's procrustes(X, Y, scale, symmetric = FALSE): X and Y centred, not
// scaled, Y turned by H from the symmetric fit's decomposition, dilated by c
// and translated into X's frame (the order of every step: procrustes/target_fit.h).
struct TargetFitResult {
  int n = 0, p = 0;
  bool scaled = true;                               // c fitted; false: c = 1
  std::vector<Extended> rotation;                   // H, p x p, row by row
  Extended scale = 1;                               // c = (sum of singular values) / tr(YcᵀYc)
  std::vector<Extended> translation;                // mean(X) - c · mean(Y)·H, p
  std::vector<Extended> referenceMean, targetMean;  // the column means, p each
  std::vector<Extended> reference;                  // Xc, n x p
  std::vector<Extended> rotated;    // Yrot = c · Yc·H, in Xc's frame (vegan's Yrot), n x p
  std::vector<Extended> residuals;  // |Xc - Yrot| per observation, n
  Extended singularValueSum = 0;
  FitSummary summary;                 // ss = |Xc - Yrot|², rmse, quantiles
  std::vector<std::string> warnings;  // non-convergence messages of the decomposition
};

// Throws Error: 106 for configurations of different shapes or values that are
// not finite, 200 for one without variation, 207 for a rank-deficient fit,
// 255 when interrupt is set. The caller's floating-point state is left as it was.
TargetFitResult FitTargetToReference(const Configuration& reference, const Configuration& target,
                                     bool scale, const std::atomic<bool>* interrupt = nullptr);

// What predict needs of a fit: new rows y give c · y·H + translation.
struct FittedTransformation {
  int p = 0;
  Extended scale = 1;
  std::vector<Extended> rotation;        // p x p, row by row
  std::vector<Extended> translation;     // p
  std::vector<std::string> columnNames;  // the reference's, for the output; may be empty
};
FittedTransformation TransformationOf(const TargetFitResult& fit);

// vegan's predict.procrustes(fit, newdata): the rows (m x p, the target's
// kind) carried into the reference's frame, m x p row by row. Throws Error
// (106 for a row of another width or a value that is not finite, 205 on overflow).
std::vector<Extended> ApplyFit(const FittedTransformation& fit, const Configuration& rows);

}  // namespace procrustes
