// The results file: the four blocks, the residuals for all dimensions and the summary lines.
#pragma once

#include <cstdint>
#include <vector>

#include "matrix/real48.h"
#include "procrustes/fit.h"
#include "threads/parallel_text.h"
#include "system/text_file.h"

namespace procrustes {

// The numbers of the blocks in the order they are written: H, the reference,
// the rotated target and the residuals per dimension, row by row, then the
// residuals for all dimensions.
std::vector<Extended> BlockNumbers(const FitWork& k, int n, int p);

// Fewer texts than this are formed sooner than the workers wake.
constexpr std::size_t ManyTexts = 2048;

// Everything up to the summary, from the texts of BlockNumbers in order.
void WriteBlocks(TextFile& file, NumberTexts& texts, int n, int p);
// The summary heading and the residual sum of squares and m12 lines.
void WriteSummary(TextFile& file, Real48 rss, Real48 m12);
// The last line; NaN when no test ran.
void WriteProbability(TextFile& file, Extended probability);

}  // namespace procrustes
