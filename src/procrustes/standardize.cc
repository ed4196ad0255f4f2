// Centring by the product with the Real48 centring matrix and scaling by the
// Real48 trace; past DialogueMostCount rows, on the means and the Extended sum
// of squares.
#include "procrustes/standardize.h"

#include <atomic>
#include <cmath>
#include <vector>

#include "matrix/products.h"
#include "matrix/real48.h"
#include "threads/parallel.h"
#include "system/termination.h"

namespace procrustes {
namespace {

// Rows i .. i + R - 1 of one column of z = C·input, and the prefix carried on.
// Row r sums from the shared prefix P(r - 1) (the off-diagonal terms k < r),
// adds its diagonal term at k = r and the off-diagonal terms k > r, k
// ascending: the very operations of the plain triple loop. The off-diagonal
// product of k is the same for every row, so it is formed once and added to R
// sums kept on the x87 stack (named, not an array, so that they stay there).
template <int R>
void CentreBlock(const Extended* x, int n, Extended offDiagonal, Extended diagonal, int i,
                 Extended& prefix, Extended* out) {
  Extended s[6] = {};
  for (int q = 0; q < R; ++q) {
    Extended term = offDiagonal * x[i + q];
    s[q] = diagonal * x[i + q] + prefix;
    for (int r = 0; r < q; ++r) s[r] = term + s[r];
    prefix = term + prefix;
  }
  static_assert(R >= 1 && R <= 6);
  Extended s0 = s[0], s1 = s[1], s2 = s[2], s3 = s[3], s4 = s[4], s5 = s[5];
  for (int k = i + R; k <= n; ++k) {
    Extended term = offDiagonal * x[k];
    s0 = term + s0;
    if constexpr (R > 1) s1 = term + s1;
    if constexpr (R > 2) s2 = term + s2;
    if constexpr (R > 3) s3 = term + s3;
    if constexpr (R > 4) s4 = term + s4;
    if constexpr (R > 5) s5 = term + s5;
  }
  out[0] = s0;
  if constexpr (R > 1) out[1] = s1;
  if constexpr (R > 2) out[2] = s2;
  if constexpr (R > 3) out[3] = s3;
  if constexpr (R > 4) out[4] = s4;
  if constexpr (R > 5) out[5] = s5;
}

constexpr int BlockRows = 6;

// The first row of block b of `blocks` of about equal work, row i costing
// its n - i + 1 terms: the row after the least i whose rows 1 .. i hold
// b / blocks of the work. Found, not stored, so the centring takes no storage
// that depends on the number of workers.
int BlockStart(int n, int blocks, int b) {
  if (b <= 0) return 1;
  const long long total = static_cast<long long>(n) * (n + 1) / 2;
  auto enough = [&](long long i) { return (i * n - i * (i - 1) / 2) * blocks >= total * b; };
  if (b >= blocks || !enough(n - 1)) return static_cast<int>(n + 1);
  int low = 1, high = n - 1;
  while (low < high) {
    int middle = (low + high) / 2;
    if (enough(middle))
      high = middle;
    else
      low = middle + 1;
  }
  return static_cast<int>(low + 1);
}

struct Centring {
  const CentringColumns& columns;
  Matrix z;
  int blocks;
  std::atomic<int> nextBlock{0};
  std::atomic<bool> failed{false};
};

// The n²·p centring on every core. Each element keeps its own order of terms,
// so the bits do not depend on the split. Workers compute quietly; should any
// of them meet a failure, the whole centring runs again on this thread, where
// it fails at the first failing element as the run without threads would.
void CentreAllRows(const CentringColumns& columns, Matrix z) {
  int n = columns.n, p = columns.p;
  int end = static_cast<int>(n + 1);
  int workers = UsableCores();
  if (workers < 2 || n < 1 || static_cast<long long>(n) * n * p < 4000000) {
    CentreRows(columns, z, 1, end);
    return;
  }
  Centring c{columns, z, workers * 4};
  RunOnWorkers(workers, [&c](int) {
    QuietRecord record{0, 0};
    QuietScope quiet;
    {
      QuietStep step(record);
      for (int b = c.nextBlock++; b < c.blocks; b = c.nextBlock++)
        CentreRows(c.columns, c.z, BlockStart(c.columns.n, c.blocks, b),
                   BlockStart(c.columns.n, c.blocks, b + 1));
    }
    if (record.failureCode != 0) c.failed = true;
  });
  if (c.failed) CentreRows(columns, z, 1, end);
}

}  // namespace

CentringColumns MakeCentringColumns(Matrix input, int n, int p) {
  CentringColumns columns;
  columns.n = n;
  columns.p = p;
  std::size_t rows = static_cast<std::size_t>(n > 0 ? n : 0) + 1;
  columns.values.assign(rows * static_cast<std::size_t>(p > 0 ? p : 0), 0.0L);
  for (int j = 1; j <= p; ++j)
    for (int k = 1; k <= n; ++k)
      columns.values[static_cast<std::size_t>(j - 1) * rows + static_cast<std::size_t>(k)] =
          input[k][j];
  Extended quotient = 1.0L / n;
  columns.offDiagonal = 0.0L - quotient;
  columns.diagonal = 1.0L - quotient;
  return columns;
}

// Hot for large n: benchmark any change (bench/).
void CentreRows(const CentringColumns& columns, Matrix z, int firstRow,
                int endRow) {
  if (firstRow >= endRow) return;
  const int n = columns.n;
  const std::size_t rows = static_cast<std::size_t>(n) + 1;
  const Extended off = columns.offDiagonal, diag = columns.diagonal;
  Extended out[BlockRows];
  for (int j = 1; j <= columns.p; ++j) {
    if (columns.interrupt != nullptr && columns.interrupt->load(std::memory_order_relaxed)) return;
    const Extended* x = columns.values.data() + static_cast<std::size_t>(j - 1) * rows;
    // The prefix of the first row: +0.0 and the off-diagonal terms before it.
    Extended prefix = 0.0L;
    for (int k = 1; k < firstRow; ++k) prefix = off * x[k] + prefix;
    for (int i = firstRow; i < endRow; i += BlockRows) {
      int count = endRow - i < BlockRows ? endRow - i : BlockRows;
      switch (count) {
        case 6:
          CentreBlock<6>(x, n, off, diag, i, prefix, out);
          break;
        case 5:
          CentreBlock<5>(x, n, off, diag, i, prefix, out);
          break;
        case 4:
          CentreBlock<4>(x, n, off, diag, i, prefix, out);
          break;
        case 3:
          CentreBlock<3>(x, n, off, diag, i, prefix, out);
          break;
        case 2:
          CentreBlock<2>(x, n, off, diag, i, prefix, out);
          break;
        default:
          CentreBlock<1>(x, n, off, diag, i, prefix, out);
          break;
      }
      for (int q = 0; q < count; ++q) z[i + q][j] = out[q];
    }
  }
}

void CentreRows(Matrix input, Matrix z, int n, int p, int firstRow,
                int endRow) {
  CentreRows(MakeCentringColumns(input, n, p), z, firstRow, endRow);
}

void CentreOnMeans(Matrix input, Matrix z, int n, int p, const std::atomic<bool>* interrupt) {
  for (int j = 1; j <= p; ++j) {
    if (interrupt != nullptr && interrupt->load(std::memory_order_relaxed)) return;
    Extended sum = 0.0L;
    for (int i = 1; i <= n; ++i) sum = sum + input[i][j];
    const Extended mean = sum / static_cast<Extended>(n);
    for (int i = 1; i <= n; ++i) z[i][j] = input[i][j] - mean;
  }
}

// Up to the dialogue's rows the product with the centring matrix, past them the means.
void Centre(Matrix input, Matrix z, int n, int p) {
  if (n > DialogueMostCount) {
    CentreOnMeans(input, z, n, p, ActiveCall != nullptr ? ActiveCall->interrupt : nullptr);
  } else {
    CentringColumns columns = MakeCentringColumns(input, n, p);
    columns.interrupt = ActiveCall != nullptr ? ActiveCall->interrupt : nullptr;
    CentreAllRows(columns, z);
  }
  // An interrupt left the centring undone: it ends the call here.
  Checkpoint();
}

// Past the dialogue's rows the sum of squares is summed in Extended, for the
// dialogue's Real48 rounding after every addition, each relative to the running
// trace, would leave an error growing with n (1e-10 in m12 by 10^5 rows).
namespace {

void ScaleOnTheMeans(Matrix input, Matrix output, int n, int p) {
  Matrix z;
  AllocMatrix(z, n, p);
  Centre(input, z, n, p);
  Extended squares = 0.0L;
  for (int i = 1; i <= n; ++i)
    for (int k = 1; k <= p; ++k) squares = z[i][k] * z[i][k] + squares;
  // A zero sum traps here as a division by zero, which is the run's end.
  Real48 scaleFactor = std::sqrt(1.0L / squares);
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= p; ++j) output[i][j] = scaleFactor * z[i][j];
  FreeMatrix(z, n, p);
}

}  // namespace

void Standardize(Matrix input, Matrix output, int n, int p) {
  ProcedureScope scope("Standardize");
  if (n > DialogueMostCount) {
    ScaleOnTheMeans(input, output, n, p);
    return;
  }
  Matrix z;
  Matrix zt;
  AllocMatrix(z, n, p);
  AllocMatrix(zt, p, n);
  Centre(input, z, n, p);
  TransposeRect(z, zt, n, p);

  // Each term is a centred value times its own Real48 rounding, and both the
  // row sums and the trace are narrowed after every addition.
  Real48 trace = 0.0L;
  for (int i = 1; i <= n; ++i) {
    Real48 rowSum = 0.0L;
    for (int k = 1; k <= p; ++k) rowSum = rowSum + z[i][k] * zt[k][i];
    trace = trace + rowSum;
  }
  // A zero trace traps here as a division by zero, which is the run's end.
  Real48 scaleFactor = std::sqrt(1.0L / trace);

  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= p; ++j) output[i][j] = scaleFactor * z[i][j];
  FreeMatrix(z, n, p);
  FreeMatrix(zt, p, n);
}

}  // namespace procrustes
