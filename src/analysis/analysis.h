// One analysis: the fit, the results file and, when asked, the test, in the order the file needs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "matrix/real48.h"
#include "matrix/storage.h"
#include "protest/designs.h"
#include "system/text_file.h"

namespace procrustes {

struct AnalysisInput {
  Matrix reference = nullptr, target = nullptr;  // X and Y as read, n x p
  int n = 0, p = 0;
  std::int32_t permutations = 0;  // arrangements, the observed one included; 0 or less: no test
  bool distribution = false;      // keep every arrangement's statistic
  bool rotationOnly = false;      // H a proper rotation, in the fit and in every arrangement
  // A rank-deficient cross-product fails (207) rather than give an H that is no
  // rotation; the dialogue keeps the H the decomposition leaves.
  bool rotationRequired = false;
  std::vector<std::string> strata;  // one label per observation: shuffles stay within each; none when empty
  // Series, grids, plots, enumeration; the strata are its blocks. An enumerated
  // design's test has its arrangements, not `permutations`.
  PermutationDesign design;
  std::int64_t countedAsGood = -1;  // >= 0: the test's count, made elsewhere in slices; not run here
  // reference and target are Standardize's outputs already (many pairs standardise each
  // configuration once), and the fit takes them as they are.
  bool standardised = false;
  // How failures name the two configurations on standard error.
  std::string referenceName = "the reference configuration";
  std::string targetName = "the target configuration";
  // False: no results file is written (a caller that wants the figures alone),
  // which spares forming the text of some 3 · n · p numbers and holding them.
  bool resultsFile = true;
};

// Every figure the results file holds, as computed, before its rounding to 4 decimals.
struct AnalysisOutcome {
  int n = 0, p = 0;
  std::vector<Extended> rotation;              // H, p x p, row by row
  std::vector<Extended> reference, rotated;    // standardised X and Ys·H, n x p
  std::vector<Extended> residuals;             // |X - Yr| per element, n x p
  std::vector<Extended> observationResiduals;  // per observation, n
  Real48 s, rss, m12;
  int turned = 0;   // the singular value whose sign a rotation-only fit turned, 0 for none
  Extended probability = 0;  // NaN when no test ran
  std::int64_t asGood = 0;   // shuffled arrangements that fit at least as well
  std::int32_t permutations = 0;
  std::vector<Real48> statistics;  // when asked: arrangement i's statistic, the observed at 0
};

// The results go to `results`, assigned but not open; it is opened after the
// fit, so a fit that fails creates no file. `outcome`, when given, gets the figures.
// Reported under the dialogue's procedure name, AnalyzeAndReport, which it is in another form.
void AnalyzeInput(const AnalysisInput& input, TextFile& results, AnalysisOutcome* outcome);

// A slice of the test of `input`: permutations first .. last (1 <= first <=
// last <= N - 1) after the same fit, from the same random source, with no
// results file. Over slices that cover 1 .. N - 1 the counts sum to the test's.
struct SliceOutcome {
  std::int64_t asGood = 0;
  Real48 observed;
  std::vector<Real48> statistics;  // when input.distribution: permutations first .. last
};
// Counted in permutations from 1, where the library's AnalyzeSlice counts arrangements from 2.
void AnalyzePermutationSlice(const AnalysisInput& input, std::int32_t first, std::int32_t last,
                             SliceOutcome& outcome);

// The dialogue's call: the results file of the given name.
void AnalyzeAndReport(Matrix& reference, Matrix& target, int n, int p,
                      std::int32_t permutations, const std::string& resultsFileName);

}  // namespace procrustes
