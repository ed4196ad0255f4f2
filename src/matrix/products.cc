// Products accumulated in place, k ascending, and the two transposes.
#include "matrix/products.h"

#include <atomic>

#include "matrix/real48.h"
#include "threads/parallel.h"
#include "system/termination.h"

namespace procrustes {

void TransposeRect(Matrix a, Matrix b, int rows, int cols) {
  ProcedureScope scope("TransposeRect");
  for (int i = 1; i <= rows; ++i)
    for (int j = 1; j <= cols; ++j) b[j][i] = Real48ToExtended(ExtendedToReal48(a[i][j]));
}

void MultiplyRect(Matrix a, Matrix b, Matrix c, int m, int kk, int q) {
  ProcedureScope scope("MultiplyRect");
  AccumulateProduct(a, b, c, m, kk, q);
}

namespace {

// Rows of b a tile holds: about 256 KiB of them, so that a tile stays in the cache while
// every row of c takes it.
int TileRows(int q) {
  const int bytes = 16 * (q > 0 ? q : 1);
  const int rows = (1 << 18) / bytes;
  return rows > 0 ? rows : 1;
}

// Rows firstRow .. endRow - 1 of c. Each element is summed over k ascending from +0.0, a
// stored partial sum a step, as the plain i-j-k loop sums it, so the bits are its own. The k
// run in tiles, j innermost: b is read by rows, not down its columns, for a column walk of
// thousands of rows misses the cache at every step. With an interrupt to poll (on a worker)
// a set one leaves the rest undone; without, each row is a checkpoint.
void AccumulateRows(Matrix a, Matrix b, Matrix c, int firstRow, int endRow, int kk, int q,
                    const std::atomic<bool>* interrupt, bool checkpoints) {
  for (int i = firstRow; i < endRow; ++i)
    for (int j = 1; j <= q; ++j) c[i][j] = 0.0L;
  const int tile = TileRows(q);
  for (int k0 = 1; k0 <= kk; k0 += tile) {
    const int k1 = kk - k0 < tile ? kk : k0 + tile - 1;
    for (int i = firstRow; i < endRow; ++i) {
      // A product of thousands of rows takes a while: a caller's interrupt is heard often.
      if (checkpoints) Checkpoint();
      if (interrupt != nullptr && interrupt->load(std::memory_order_relaxed)) return;
      Extended* ci = c[i];
      for (int k = k0; k <= k1; ++k) {
        const Extended aik = a[i][k];
        const Extended* bk = b[k];
        for (int j = 1; j <= q; ++j) ci[j] = aik * bk[j] + ci[j];
      }
    }
  }
}

}  // namespace

void AccumulateProduct(Matrix a, Matrix b, Matrix c, int m, int kk,
                       int q) {
  const int workers = UsableCores();
  if (workers < 2 || m < 2 ||
      static_cast<long long>(m) * static_cast<long long>(kk) * q < 4000000) {
    AccumulateRows(a, b, c, 1, m + 1, kk, q, nullptr, true);
    return;
  }
  // Bands of rows of c on every core: each element keeps its own order of terms, so the
  // bits do not depend on the split. Workers compute quietly; should any of them meet a
  // failure, the whole product runs again on this thread, where it fails at the first
  // failing element as the run without threads would.
  const std::atomic<bool>* interrupt = ActiveCall != nullptr ? ActiveCall->interrupt : nullptr;
  const int band = m / (4 * workers) > 0 ? m / (4 * workers) : 1;
  std::atomic<int> next{1};
  std::atomic<bool> failed{false};
  RunOnWorkers(workers, [&](int) {
    QuietRecord record{0, 0};
    QuietScope quiet;
    {
      QuietStep step(record);
      for (int i = next.fetch_add(band); i <= m; i = next.fetch_add(band))
        AccumulateRows(a, b, c, i, i + band <= m + 1 ? i + band : m + 1, kk, q, interrupt, false);
    }
    if (record.failureCode != 0) failed = true;
  });
  // An interrupt left the product undone: it ends the call here.
  Checkpoint();
  if (failed) AccumulateRows(a, b, c, 1, m + 1, kk, q, nullptr, true);
}

void TransposeSquare(Matrix a, Matrix b, int n) {
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j) b[j][i] = a[i][j];
}

void MultiplySquare(Matrix a, Matrix b, Matrix c, int n) {
  MultiplyRect(a, b, c, n, n, n);
}

}  // namespace procrustes
