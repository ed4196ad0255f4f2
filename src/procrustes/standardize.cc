// Centring as a product with the Real48 centring matrix, then scaling by the Real48 trace.
#include "procrustes/standardize.h"

#include <atomic>
#include <cmath>
#include <vector>

#include "matrix/products.h"
#include "matrix/real48.h"
#include "runtime/parallel.h"
#include "runtime/termination.h"

namespace procrustes {
namespace {

// z[i][j] += coefficient · input[k][j] for every j; the product rounds, then the sum.
void AddTerm(Extended* zRow, Real48 coefficient, const Extended* inputRow, int p) {
  for (int j = 1; j <= p; ++j) zRow[j] = coefficient * inputRow[j] + zRow[j];
}

// Rows split into blocks of about equal work: row i costs its n - i + 1 terms.
std::vector<std::int16_t> BlockStarts(std::int16_t n, int blocks) {
  std::vector<std::int16_t> starts{1};
  long long total = static_cast<long long>(n) * (n + 1) / 2, done = 0;
  for (int i = 1; i <= n; ++i) {
    done += n - i + 1;
    if (done * blocks >= total * static_cast<long long>(starts.size()) && i < n)
      starts.push_back(static_cast<std::int16_t>(i + 1));
  }
  starts.push_back(static_cast<std::int16_t>(n + 1));
  return starts;
}

// The n²·p centring on every core. Each element keeps its own order of terms,
// so the bits do not depend on the split. Workers compute quietly; should any
// of them meet a failure, the whole centring runs again on this thread, where
// it fails at the first failing element as the run without threads would.
void CentreAllRows(Matrix input, Matrix z, std::int16_t n, std::int16_t p) {
  std::int16_t end = static_cast<std::int16_t>(n + 1);
  int workers = UsableCores();
  if (workers < 2 || static_cast<long long>(n) * n * (p > 0 ? p : 0) < 200000) {
    CentreRows(input, z, n, p, 1, end);
    return;
  }
  std::vector<std::int16_t> starts = BlockStarts(n, workers * 4);
  int blockCount = static_cast<int>(starts.size()) - 1;
  std::atomic<int> nextBlock{0};
  std::atomic<bool> failed{false};
  RunOnWorkers(workers, [&](int) {
    QuietRecord record{0, 0};
    QuietScope quiet;
    StartQuietStep(record);
    for (int b = nextBlock++; b < blockCount; b = nextBlock++)
      CentreRows(input, z, n, p, starts[static_cast<std::size_t>(b)],
                 starts[static_cast<std::size_t>(b) + 1]);
    FinishQuietStep(record);
    if (record.failureCode != 0) failed = true;
  });
  if (failed) CentreRows(input, z, n, p, 1, end);
}

}  // namespace

void CentreRows(Matrix input, Matrix z, std::int16_t n, std::int16_t p, std::int16_t firstRow,
                std::int16_t endRow) {
  if (firstRow >= endRow) return;
  Extended quotient = 1.0L / n;
  Real48 offDiagonal = 0.0L - quotient;
  Real48 diagonal = 1.0L - quotient;
  // Every row i sums coefficient · input[k][j] from +0.0, k ascending, and its
  // terms for k < i all use the off-diagonal coefficient: that prefix is the
  // same partial sum for all rows from i on. It is built once, one row ahead
  // of the row being finished, so each row adds only its diagonal term and its
  // tail k > i, with the very operations of the plain triple loop.
  Extended* first = z[firstRow];
  for (int j = 1; j <= p; ++j) first[j] = 0.0L;
  for (int k = 1; k < firstRow; ++k) AddTerm(first, offDiagonal, input[k], p);
  for (int i = firstRow; i < endRow; ++i) {
    Extended* row = z[i];
    if (i + 1 < endRow) {
      Extended* next = z[i + 1];
      for (int j = 1; j <= p; ++j) next[j] = row[j];
      AddTerm(next, offDiagonal, input[i], p);
    }
    AddTerm(row, diagonal, input[i], p);
    for (int k = i + 1; k <= n; ++k) AddTerm(row, offDiagonal, input[k], p);
  }
}

void Standardize(Matrix input, Matrix output, std::int16_t n, std::int16_t p) {
  ProcedureScope scope("Standardize");
  Matrix z;
  Matrix zt;
  AllocMatrix(z, n, p);
  AllocMatrix(zt, p, n);
  CentreAllRows(input, z, n, p);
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
