// Workers compute permutations ahead, quietly; the calling thread takes them in order.
#include "protest/permutation_engine.h"

#include <atomic>
#include <thread>

#include "procrustes/fit.h"
#include "protest/permute_rows.h"
#include "protest/random_source.h"
#include "runtime/parallel.h"
#include "runtime/termination.h"
#include "svd/svdcmp.h"

namespace procrustes {
namespace {

// R sums of the cross-product, rows i0 .. i0 + R - 1 and column j, in one pass
// over k: each sum still runs from +0.0 over k ascending, as the plain loop does.
// Named scalars, not an array, so that the sums stay on the x87 stack.
template <int R>
void CrossBlock(const ProtestData& d, const PermutationWork& work, int i0, int j) {
  const double* t0 = d.t.data() + static_cast<std::ptrdiff_t>(i0 - 1) * d.n;
  const double* t1 = t0 + (R > 1 ? d.n : 0);
  const double* t2 = t0 + (R > 2 ? 2 * d.n : 0);
  const double* t3 = t0 + (R > 3 ? 3 * d.n : 0);
  Extended s0 = 0.0L, s1 = 0.0L, s2 = 0.0L, s3 = 0.0L;
  const Extended* column = d.rows.data() + (j - 1);
  const std::int32_t* offsets = work.offsets.data();
  for (int k = 0; k < d.n; ++k) {
    Extended b = column[offsets[k]];
    s0 = t0[k] * b + s0;
    if constexpr (R > 1) s1 = t1[k] * b + s1;
    if constexpr (R > 2) s2 = t2[k] * b + s2;
    if constexpr (R > 3) s3 = t3[k] * b + s3;
  }
  work.c[i0][j] = s0;
  if constexpr (R > 1) work.c[i0 + 1][j] = s1;
  if constexpr (R > 2) work.c[i0 + 2][j] = s2;
  if constexpr (R > 3) work.c[i0 + 3][j] = s3;
}

void CrossProductThroughIndex(const ProtestData& d, PermutationWork& work) {
  for (int k = 1; k <= d.n; ++k)
    work.offsets[static_cast<std::size_t>(k - 1)] = (work.idx[static_cast<std::size_t>(k)] - 1) * d.p;
  for (int i0 = 1; i0 <= d.p; i0 += 4) {
    int rows = d.p - i0 + 1;
    for (int j = 1; j <= d.p; ++j) {
      if (rows >= 4) CrossBlock<4>(d, work, i0, j);
      else if (rows == 3) CrossBlock<3>(d, work, i0, j);
      else if (rows == 2) CrossBlock<2>(d, work, i0, j);
      else CrossBlock<1>(d, work, i0, j);
    }
  }
}

struct Outcome {
  std::atomic<std::int32_t> permutation{-1};
  Real48 statistic;
  QuietRecord record{0, 0};
};

constexpr std::int32_t ChunkSize = 16;

}  // namespace

ProtestData MakeProtestData(Matrix transposedReference, Matrix target, std::int16_t n,
                            std::int16_t p) {
  ProtestData d;
  d.n = n;
  d.p = p;
  d.t.resize(static_cast<std::size_t>(p) * static_cast<std::size_t>(n > 0 ? n : 0));
  d.rows.resize(d.t.size());
  for (int i = 1; i <= p; ++i)
    for (int k = 1; k <= n; ++k)
      d.t[static_cast<std::size_t>((i - 1) * n + k - 1)] =
          static_cast<double>(transposedReference[i][k]);
  for (int r = 1; r <= n; ++r)
    for (int j = 1; j <= p; ++j) d.rows[static_cast<std::size_t>((r - 1) * p + j - 1)] = target[r][j];
  return d;
}

void AllocPermutationWork(PermutationWork& work, std::int16_t n, std::int16_t p) {
  AllocMatrix(work.c, p, p);
  AllocMatrix(work.v, p, p);
  AllocVector(work.w, p);
  AllocVector(work.superdiag, p);
  work.idx.assign(static_cast<std::size_t>(n) + 1, 0);
  work.offsets.assign(static_cast<std::size_t>(n), 0);
}

void FreePermutationWork(PermutationWork& work, std::int16_t, std::int16_t p) {
  FreeMatrix(work.c, p, p);
  FreeMatrix(work.v, p, p);
  FreeVector(work.w, p);
  FreeVector(work.superdiag, p);
}

// Hot: benchmark any change (bench/).
Real48 PermutedStatistic(const ProtestData& data, PermutationWork& work, std::uint32_t& state) {
  ProcedureScope scope("FitStatistic");
  ShuffleIndices(state, data.n, work.idx.data());
  CrossProductThroughIndex(data, work);
  svdcmp(work.c, data.p, data.p, work.w, work.v, work.superdiag);
  return ResidualSumOfSquares(SumOfSingularValues(work.w, data.p));
}

std::int32_t CountAsGoodFits(const ProtestData& data, Real48 observed, std::int32_t permutations) {
  const std::int32_t last = permutations - 1;
  const std::uint32_t start = RandomState;
  const std::uint64_t draws = data.n > 1 ? static_cast<std::uint64_t>(data.n - 1) : 0;
  auto stateBefore = [&](std::int32_t i) {
    return RandomStateAfter(start, static_cast<std::uint64_t>(i - 1) * draws);
  };
  if (last < 1) return 0;

  const std::int32_t chunks = (last + ChunkSize - 1) / ChunkSize;
  int workers = UsableCores();
  if (workers > chunks) workers = static_cast<int>(chunks);
  // Results wait in a ring, so storage does not grow with the permutation count.
  const std::int32_t window = ChunkSize * 8 * (workers > 16 ? workers : 16);
  std::vector<Outcome> ring(static_cast<std::size_t>(window));
  std::atomic<std::int32_t> nextChunk{0};
  std::atomic<std::int32_t> taken{0};  // permutations consumed in order

  auto lastOf = [&](std::int32_t chunk) {
    std::int32_t end = (chunk + 1) * ChunkSize;
    return end < last ? end : last;
  };
  // A permutation may use its ring slot once the one window places before it is taken.
  auto inWindow = [&](std::int32_t chunk) {
    return lastOf(chunk) < taken.load(std::memory_order_acquire) + window;
  };
  auto computeChunk = [&](PermutationWork& work, std::int32_t chunk) {
    std::int32_t first = chunk * ChunkSize + 1;
    std::int32_t end = lastOf(chunk) + 1;
    std::uint32_t state = stateBefore(first);
    for (std::int32_t i = first; i < end; ++i) {
      Outcome& slot = ring[static_cast<std::size_t>(i % window)];
      StartQuietStep(slot.record);
      slot.statistic = PermutedStatistic(data, work, state);
      FinishQuietStep(slot.record);
      slot.permutation.store(i, std::memory_order_release);
    }
  };

  std::vector<std::thread> helpers;
  for (int worker = 1; worker < workers; ++worker) {
    helpers.emplace_back([&] {
      PermutationWork work;
      AllocPermutationWork(work, data.n, data.p);
      {
        QuietScope quiet;
        for (std::int32_t chunk = nextChunk++; chunk < chunks; chunk = nextChunk++) {
          while (!inWindow(chunk)) std::this_thread::yield();
          computeChunk(work, chunk);
        }
      }
      FreePermutationWork(work, data.n, data.p);
    });
  }

  PermutationWork work;
  AllocPermutationWork(work, data.n, data.p);
  std::int32_t count = 0;
  for (std::int32_t i = 1; i <= last; ++i) {
    Outcome& slot = ring[static_cast<std::size_t>(i % window)];
    while (slot.permutation.load(std::memory_order_acquire) != i) {
      // Help while this one is computed elsewhere, but only within the window:
      // this thread's own taking is what opens it.
      std::int32_t chunk = nextChunk.load();
      if (chunk < chunks && inWindow(chunk) && nextChunk.compare_exchange_strong(chunk, chunk + 1)) {
        QuietScope quiet;
        computeChunk(work, chunk);
      } else {
        std::this_thread::yield();
      }
    }
    Real48 statistic = slot.statistic;
    if (slot.record.failureCode != 0) {
      // Its place in the sequence is reached: run it again where failures end
      // the run, with the messages and the report of the sequential run.
      std::uint32_t state = stateBefore(i);
      statistic = PermutedStatistic(data, work, state);
    } else {
      for (int m = 0; m < slot.record.messageCount; ++m) ReportNoConvergence();
    }
    if (observed >= statistic) ++count;
    taken.store(i, std::memory_order_release);
  }
  for (std::thread& helper : helpers) helper.join();
  FreePermutationWork(work, data.n, data.p);
  RandomState = RandomStateAfter(start, static_cast<std::uint64_t>(last) * draws);
  return count;
}

}  // namespace procrustes
