// The row shuffle of the permutation test: an exchange shuffle of row indices driven by the random
// source.
#pragma once

#include <cstdint>

#include "matrix/storage.h"

namespace procrustes {

// The exchange partner k of position m (2 <= m <= 32767) for the draw that left
// the generator in `state`: nearest-even(m * fraction) + 1, capped at m.
int ExchangeIndex(int m, std::uint32_t state);

// The definition of the shuffle; the test runs ShuffleOffsets.
// Fills idx[1..n] with the shuffled row order drawn from `state`, which
// advances by n - 1 draws (none when n <= 1). Allocates nothing, so a worker
// can run it from a jumped-ahead state inside its loop.
void ShuffleIndices(std::uint32_t& state, int n, int* idx);

// A row's byte offset in the target's block: 64 bits, for n · p · 10 bytes
// pass 2^31 at some 200 million elements.
using RowOffset = std::int64_t;

// The same shuffle as row offsets: offsets[k - 1] = (idx[k] - 1) * stride, so
// that the permutation loop reads the target's rows through it directly.
// Faster than ShuffleIndices, for the loop of the test.
void ShuffleOffsets(std::uint32_t& state, int n, RowOffset stride, RowOffset* offsets);

// For tests, which check both paths on a processor with AVX2: ShuffleOffsets
// takes the vector one for 64 rows or more while switched on (as at the start)
// and the processor has it. Gives whether it now does.
bool UseVectorShuffle(bool use);

// The definition of a permutation; the test reads the target through ShuffleOffsets.
// destination (n x p, allocated by the caller) gets the rows of source in a
// new random order drawn from RandomState; source is only read.
void PermuteRows(Matrix source, int p, int n, Matrix destination);

}  // namespace procrustes
