// Workers count chunks of permutations ahead, quietly; the caller takes them in order.
#include "protest/permutation_engine.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "procrustes/fit.h"
#include "protest/permute_rows.h"
#include "protest/random_source.h"
#include "system/heap.h"
#include "threads/parallel.h"
#include "system/termination.h"
#include "svd/svdcmp.h"

namespace procrustes {
namespace {

// The text of the loop over k around a block's body, which finds the k-th
// shuffled row at %rax bytes from the column's first element; a macro because
// asm takes its text only as literals. Each use names its own operands. The
// sums start from +0.0 on the stack and run over k ascending, the plain
// loop's order for each of them.
#define PROCRUSTES_CROSS_LOOP_TEXT(zeros, body, stores) \
  zeros                                                 \
      "test %[count], %[count]\n\t"                     \
      "jle 2f\n"                                        \
      "1:\n\t"                                          \
      "movq (%[offsets],%[k],8), %%rax\n\t" body      \
      "inc %[k]\n\t"                                    \
      "cmp %[k], %[count]\n\t"                          \
      "jne 1b\n"                                        \
      "2:\n\t" stores

// Hot: benchmark any change (bench/).
// sums[jj * R + ii] = the sum over k of t_ii[k] times element jj of the k-th
// shuffled target row (R = 1, 2 or 3 reference rows t0, t1, t2, of which only
// the first R are read; Columns = 1 or 2 elements from `column`), in one pass
// over k written for the x87 stack: the compiler spills sums beyond four, and
// few sums in flight leave the adder waiting on its own latency. Sum q sits
// in st(q) at the top of the loop; each term is the target element times the
// reference's double, added to its sum. Eight registers hold the six sums of
// the 3 x 2 block, the element and its copy; each block clobbers the
// registers it uses.
template <int R, int Columns>
inline void SumsOnStack(const double* t0, const double* t1, const double* t2,
                        const unsigned char* column, const RowOffset* offsets,
                        std::int64_t count, Extended* sums) {
  static_assert(R >= 1 && R <= 3 && Columns >= 1 && Columns <= 2 && (R > 1 || Columns == 1));
  std::int64_t k = 0;
  if constexpr (R == 3 && Columns == 2) {
    asm volatile(PROCRUSTES_CROSS_LOOP_TEXT(
                     "fldz\n\tfldz\n\tfldz\n\tfldz\n\tfldz\n\tfldz\n\t",
                     "fldt (%[column],%%rax)\n\t"
                     "fld %%st(0)\n\tfmull (%[t0],%[k],8)\n\tfaddp %%st, %%st(2)\n\t"
                     "fld %%st(0)\n\tfmull (%[t1],%[k],8)\n\tfaddp %%st, %%st(3)\n\t"
                     "fmull (%[t2],%[k],8)\n\tfaddp %%st, %%st(3)\n\t"
                     "fldt 10(%[column],%%rax)\n\t"
                     "fld %%st(0)\n\tfmull (%[t0],%[k],8)\n\tfaddp %%st, %%st(5)\n\t"
                     "fld %%st(0)\n\tfmull (%[t1],%[k],8)\n\tfaddp %%st, %%st(6)\n\t"
                     "fmull (%[t2],%[k],8)\n\tfaddp %%st, %%st(6)\n\t",
                     "fstpt (%[sums])\n\tfstpt 16(%[sums])\n\tfstpt 32(%[sums])\n\t"
                     "fstpt 48(%[sums])\n\tfstpt 64(%[sums])\n\tfstpt 80(%[sums])\n\t")
                 : [k] "+r"(k)
                 : [t0] "r"(t0), [t1] "r"(t1), [t2] "r"(t2), [column] "r"(column),
                   [offsets] "r"(offsets), [count] "r"(count), [sums] "r"(sums)
                 : "rax", "cc", "memory", "st", "st(1)", "st(2)", "st(3)", "st(4)", "st(5)",
                   "st(6)", "st(7)");
  } else if constexpr (R == 2 && Columns == 2) {
    asm volatile(
        PROCRUSTES_CROSS_LOOP_TEXT("fldz\n\tfldz\n\tfldz\n\tfldz\n\t",
                                   "fldt (%[column],%%rax)\n\t"
                                   "fld %%st(0)\n\tfmull (%[t0],%[k],8)\n\tfaddp %%st, %%st(2)\n\t"
                                   "fmull (%[t1],%[k],8)\n\tfaddp %%st, %%st(2)\n\t"
                                   "fldt 10(%[column],%%rax)\n\t"
                                   "fld %%st(0)\n\tfmull (%[t0],%[k],8)\n\tfaddp %%st, %%st(4)\n\t"
                                   "fmull (%[t1],%[k],8)\n\tfaddp %%st, %%st(4)\n\t",
                                   "fstpt (%[sums])\n\tfstpt 16(%[sums])\n\tfstpt 32(%[sums])\n\t"
                                   "fstpt 48(%[sums])\n\t")
        : [k] "+r"(k)
        : [t0] "r"(t0), [t1] "r"(t1), [column] "r"(column), [offsets] "r"(offsets),
          [count] "r"(count), [sums] "r"(sums)
        : "rax", "cc", "memory", "st", "st(1)", "st(2)", "st(3)", "st(4)", "st(5)");
  } else if constexpr (R == 3) {
    asm volatile(
        PROCRUSTES_CROSS_LOOP_TEXT("fldz\n\tfldz\n\tfldz\n\t",
                                   "fldt (%[column],%%rax)\n\t"
                                   "fld %%st(0)\n\tfmull (%[t0],%[k],8)\n\tfaddp %%st, %%st(2)\n\t"
                                   "fld %%st(0)\n\tfmull (%[t1],%[k],8)\n\tfaddp %%st, %%st(3)\n\t"
                                   "fmull (%[t2],%[k],8)\n\tfaddp %%st, %%st(3)\n\t",
                                   "fstpt (%[sums])\n\tfstpt 16(%[sums])\n\tfstpt 32(%[sums])\n\t")
        : [k] "+r"(k)
        : [t0] "r"(t0), [t1] "r"(t1), [t2] "r"(t2), [column] "r"(column), [offsets] "r"(offsets),
          [count] "r"(count), [sums] "r"(sums)
        : "rax", "cc", "memory", "st", "st(1)", "st(2)", "st(3)", "st(4)");
  } else if constexpr (R == 2) {
    asm volatile(
        PROCRUSTES_CROSS_LOOP_TEXT("fldz\n\tfldz\n\t",
                                   "fldt (%[column],%%rax)\n\t"
                                   "fld %%st(0)\n\tfmull (%[t0],%[k],8)\n\tfaddp %%st, %%st(2)\n\t"
                                   "fmull (%[t1],%[k],8)\n\tfaddp %%st, %%st(2)\n\t",
                                   "fstpt (%[sums])\n\tfstpt 16(%[sums])\n\t")
        : [k] "+r"(k)
        : [t0] "r"(t0), [t1] "r"(t1), [column] "r"(column), [offsets] "r"(offsets),
          [count] "r"(count), [sums] "r"(sums)
        : "rax", "cc", "memory", "st", "st(1)", "st(2)", "st(3)");
  } else {
    asm volatile(
        PROCRUSTES_CROSS_LOOP_TEXT(
            "fldz\n\t", "fldt (%[column],%%rax)\n\tfmull (%[t0],%[k],8)\n\tfaddp %%st, %%st(1)\n\t",
            "fstpt (%[sums])\n\t")
        : [k] "+r"(k)
        : [t0] "r"(t0), [column] "r"(column), [offsets] "r"(offsets), [count] "r"(count),
          [sums] "r"(sums)
        : "rax", "cc", "memory", "st", "st(1)");
  }
}

#undef PROCRUSTES_CROSS_LOOP_TEXT

// Rows i0 .. i0 + R - 1 of the cross-product, and Columns columns from j.
template <int R, int Columns>
void CrossBlock(const ProtestData& d, const PermutationWork& work, int i0, int j) {
  const double* t0 = d.t.data() + static_cast<std::ptrdiff_t>(i0 - 1) * d.n;
  const double* t1 = t0 + (R > 1 ? d.n : 0);
  const double* t2 = t0 + (R > 2 ? 2 * d.n : 0);
  const unsigned char* column = d.rows.data() + static_cast<std::ptrdiff_t>(j - 1) * ElementBytes;
  Extended sums[R * Columns];
  SumsOnStack<R, Columns>(t0, t1, t2, column, work.offsets, d.n, sums);
  for (int jj = 0; jj < Columns; ++jj)
    for (int ii = 0; ii < R; ++ii) work.c[i0 + ii][j + jj] = sums[jj * R + ii];
}

// Blocks of three rows by two columns where they fit. Four rows left go as
// two and two, so only p = 1 has single rows.
template <int R>
void CrossRows(const ProtestData& d, PermutationWork& work, int i0) {
  int j = 1;
  if constexpr (R > 1)
    for (; j + 1 <= d.p; j += 2) CrossBlock<R, 2>(d, work, i0, j);
  for (; j <= d.p; ++j) CrossBlock<R, 1>(d, work, i0, j);
}

void CrossProductThroughIndex(const ProtestData& d, PermutationWork& work) {
  for (int i0 = 1; i0 <= d.p;) {
    int left = d.p - i0 + 1;
    int rows = left == 4 ? 2 : (left < 3 ? left : 3);
    if (rows == 3)
      CrossRows<3>(d, work, i0);
    else if (rows == 2)
      CrossRows<2>(d, work, i0);
    else
      CrossRows<1>(d, work, i0);
    i0 += rows;
  }
}

constexpr std::int32_t MaxChunk = 16;
// How often a caller hears how far the test has come.
constexpr auto ProgressInterval = std::chrono::milliseconds(100);

}  // namespace

ProtestData MakeProtestData(Matrix transposedReference, Matrix target, int n,
                            int p) {
  ProtestData d;
  d.n = n;
  d.p = p;
  d.t.resize(static_cast<std::size_t>(p) * static_cast<std::size_t>(n > 0 ? n : 0));
  d.rows.resize(d.t.size() * ElementBytes);
  for (int i = 1; i <= p; ++i)
    for (int k = 1; k <= n; ++k)
      d.t[static_cast<std::size_t>(i - 1) * static_cast<std::size_t>(n) + static_cast<std::size_t>(k - 1)] =
          static_cast<double>(transposedReference[i][k]);
  for (int r = 1; r <= n; ++r)
    for (int j = 1; j <= p; ++j)
      std::memcpy(&d.rows[(static_cast<std::size_t>(r - 1) * static_cast<std::size_t>(p) + static_cast<std::size_t>(j - 1)) * ElementBytes],
                  &target[r][j], ElementBytes);
  return d;
}

namespace {

// One block per worker, on cache lines of its own: storage of two workers that
// shared a line would make every store of one evict the other's (false sharing).
// A worker's storage may be refused (orNull): it only speeds the run up.
bool TakePermutationWork(PermutationWork& work, int n, int p, bool orNull,
                         bool scratch = false) {
  constexpr std::size_t Line = 64;
  auto lines = [&](std::size_t bytes) { return (bytes + Line - 1) / Line * Line; };
  const std::size_t order = static_cast<std::size_t>(p) + 1;
  const std::size_t table = lines(order * sizeof(Extended*));
  const std::size_t matrix = lines(order * order * sizeof(Extended));
  const std::size_t vector = lines(order * sizeof(Extended));
  const std::size_t offsets = lines(static_cast<std::size_t>(n) * sizeof(RowOffset) + 1);
  const std::size_t design =
      scratch ? lines(static_cast<std::size_t>(n) * sizeof(std::int32_t) + 1) : 0;
  work.bytes = 2 * table + 2 * matrix + 2 * vector + offsets + design + 2 * Line;
  work.block = static_cast<unsigned char*>(orNull ? TryAllocateBlock(work.bytes)
                                                  : AllocateBlock(work.bytes));
  if (work.block == nullptr) {
    work = PermutationWork{};
    return false;
  }
  std::memset(work.block, 0, work.bytes);
  auto next = reinterpret_cast<std::uintptr_t>(work.block);
  next = (next + Line - 1) / Line * Line;
  auto take = [&](std::size_t bytes) {
    void* at = reinterpret_cast<void*>(next);
    next += bytes;
    return at;
  };
  work.c = static_cast<Matrix>(take(table));
  work.v = static_cast<Matrix>(take(table));
  Extended* cRows = static_cast<Extended*>(take(matrix));
  Extended* vRows = static_cast<Extended*>(take(matrix));
  for (std::size_t i = 0; i < order; ++i) {
    work.c[i] = cRows + i * order;
    work.v[i] = vRows + i * order;
  }
  work.w = static_cast<Vector>(take(vector));
  work.superdiag = static_cast<Vector>(take(vector));
  work.offsets = static_cast<RowOffset*>(take(offsets));
  if (scratch) work.scratch = static_cast<std::int32_t*>(take(design));
  return true;
}

}  // namespace

void AllocPermutationWork(PermutationWork& work, int n, int p) {
  TakePermutationWork(work, n, p, false);
}

void FreePermutationWork(PermutationWork& work) {
  ReleaseBlock(work.block, work.bytes);
  work = PermutationWork{};
}

// Hot: benchmark any change (bench/).
Real48 PermutedStatistic(const ProtestData& data, PermutationWork& work, std::uint32_t& state) {
  ProcedureScope scope("FitStatistic");
  ShuffleArrangement(data, work, state);
  return StatisticOfShuffled(data, work);
}

void ShuffleArrangement(const ProtestData& data, PermutationWork& work, std::uint32_t& state) {
  const RowOffset stride = static_cast<RowOffset>(data.p) * static_cast<RowOffset>(ElementBytes);
  if (data.design.active)
    ArrangeByDesign(data.design, state, stride, work.offsets, work.scratch);
  else if (data.strata.Count() == 0)
    ShuffleOffsets(state, data.n, stride, work.offsets);
  else
    ShuffleWithinStrata(state, data.strata, data.n, stride, work.offsets);
}

// Hot: benchmark any change (bench/).
Real48 StatisticOfShuffled(const ProtestData& data, PermutationWork& work) {
  CrossProductThroughIndex(data, work);
  // The sign of a reflection comes from U and V, so the decomposition is whole.
  if (data.rotationOnly) {
    svdcmp(work.c, data.p, data.p, work.w, work.v, work.superdiag);
    int turned = ReflectionToTurn(work.c, work.v, work.w, data.p);
    return ResidualSumOfSquares(SumOfSingularValues(work.w, data.p, turned));
  }
  // FitStatistic discards U and V; the rare matrix where skipping them is not
  // shown safe is formed again and decomposed in full.
  if (!SingularValues(work.c, data.p, work.w, work.superdiag)) {
    CrossProductThroughIndex(data, work);
    svdcmp(work.c, data.p, data.p, work.w, work.v, work.superdiag);
  }
  return ResidualSumOfSquares(SumOfSingularValues(work.w, data.p));
}

namespace {

// An enumerated design's "state" is the number of the arrangement.
std::uint32_t StateBefore(const PermutationRun& run, std::int32_t i) {
  if (run.data.design.enumerated) return static_cast<std::uint32_t>(i);
  return RandomStateAfter(run.start, static_cast<std::uint64_t>(i - 1) * run.draws);
}

// A chunk may use its ring slot once the one a window before it is taken.
bool InWindow(const PermutationRun& run, std::int32_t chunk) {
  return chunk < run.taken.load(std::memory_order_acquire) + run.window;
}

// Quietly: a permutation that owes a message or fails ends the chunk's count,
// as everything from it on is run again in the normal mode.
void ComputeChunk(PermutationRun& run, PermutationWork& work, std::int32_t chunk) {
  std::int32_t first = FirstOf(run.plan, chunk), last = LastOf(run.plan, chunk);
  std::uint32_t state = StateBefore(run, first);
  std::int32_t asGood = 0, firstRecorded = 0, exact = 0;
  QuietRecord record{0, 0};
  // The statistics asked for are the exact path's, of every arrangement.
  const bool decide = run.fast.enabled && run.statistics == nullptr;
  for (std::int32_t i = first; i <= last; ++i) {
    Real48 statistic;
    if (decide) {
      ProcedureScope scope("FitStatistic");
      ShuffleArrangement(run.data, work, state);
      FastOutcome outcome = DecideFast(run.fast, run.data, work.offsets);
      if (outcome != FastOutcome::Undecided) {
        if (outcome == FastOutcome::AsGood) ++asGood;
        continue;
      }
      QuietStep step(record);
      statistic = StatisticOfShuffled(run.data, work);
    } else {
      QuietStep step(record);
      statistic = PermutedStatistic(run.data, work, state);
    }
    if (record.failureCode != 0 || record.messageCount != 0) {
      firstRecorded = i;
      break;
    }
    ++exact;
    if (run.statistics != nullptr) run.statistics[i - run.plan.first] = statistic;
    if (run.observed >= statistic) ++asGood;
  }
  ChunkOutcome& slot = run.ring[static_cast<std::size_t>(chunk % run.window)];
  slot.asGood = asGood;
  slot.firstRecorded = firstRecorded;
  slot.exact = exact;
  slot.chunk.store(chunk, std::memory_order_release);
}

bool Stopped(const PermutationRun& run) {
  return run.abandoned.load(std::memory_order_relaxed) ||
         (run.interrupt != nullptr && run.interrupt->load(std::memory_order_relaxed));
}

void Helper(PermutationRun& run, PermutationWork& work) {
  {
    QuietScope quiet;
    for (std::int32_t chunk = run.nextChunk++; chunk < run.plan.chunks && !Stopped(run);
         chunk = run.nextChunk++) {
      while (!InWindow(run, chunk) && !Stopped(run)) std::this_thread::yield();
      if (Stopped(run)) break;
      ComputeChunk(run, work, chunk);
    }
  }
  if (run.whenIdle && !Stopped(run)) run.whenIdle();
}

// All storage is taken here, on the calling thread. The calling thread's and
// the ring of 2048 are the sequential run's, and a shortage of them ends the
// run as on one core; the other workers' comes only from the memory left
// after them, and a worker without it takes no part. The number of workers
// that have storage.
int TakeWorkersStorage(PermutationRun& run, int workers) {
  run.work = std::vector<PermutationWork>(1);
  const bool scratch = run.data.design.active;
  TakePermutationWork(run.work[0], run.data.n, run.data.p, false, scratch);
  int helpers = HelpersWithin(workers - 1, run.work[0].bytes);
  if (!TryToAllocate([&] { run.work.resize(static_cast<std::size_t>(helpers) + 1); })) return 1;
  int taken = 1;
  while (taken <= helpers && TakePermutationWork(run.work[static_cast<std::size_t>(taken)],
                                                 run.data.n, run.data.p, true, scratch))
    ++taken;
  run.work.resize(static_cast<std::size_t>(taken));
  if (taken > 128 && TryToAllocate([&] {
        run.ring = std::vector<ChunkOutcome>(static_cast<std::size_t>(16 * taken));
      }))
    run.window = 16 * taken;
  return taken;
}

}  // namespace

ChunkPlan PlanChunks(std::int32_t first, std::int32_t last, int workers) {
  ChunkPlan plan;
  plan.first = first;
  plan.last = last;
  const std::int64_t count = static_cast<std::int64_t>(last) - first + 1;
  if (count < 1) return plan;
  // Small chunks keep every worker busy to the end when permutations are few
  // and costly; up to 16 make the claiming rare when they are many and cheap.
  plan.chunkSize = static_cast<std::int32_t>(count / (8 * static_cast<std::int64_t>(workers)));
  if (plan.chunkSize < 1) plan.chunkSize = 1;
  if (plan.chunkSize > MaxChunk) plan.chunkSize = MaxChunk;
  plan.chunks = static_cast<std::int32_t>((count + plan.chunkSize - 1) / plan.chunkSize);
  return plan;
}

std::int32_t FirstOf(const ChunkPlan& plan, std::int32_t chunk) {
  return static_cast<std::int32_t>(plan.first + static_cast<std::int64_t>(chunk) * plan.chunkSize);
}

std::int32_t LastOf(const ChunkPlan& plan, std::int32_t chunk) {
  std::int64_t end = plan.first + (static_cast<std::int64_t>(chunk) + 1) * plan.chunkSize - 1;
  return static_cast<std::int32_t>(end < plan.last ? end : plan.last);
}

void StartPermutations(PermutationRun& run, std::int32_t permutations, Real48 observed) {
  StartPermutationRange(run, 1, permutations > 0 ? permutations - 1 : 0, observed);
}

void StartPermutationRange(PermutationRun& run, std::int32_t first, std::int32_t last,
                           Real48 observed) {
  run.observed = observed;
  run.plan.first = first;
  run.plan.last = last;
  run.start = RandomState;
  run.interrupt = ActiveCall != nullptr ? ActiveCall->interrupt : nullptr;
  run.draws = run.data.design.active ? run.data.design.draws
                                     : DrawsPerArrangement(run.data.n, run.data.strata);
  if (last < first) return;
  int workers = UsableCores();
  if (workers > last - first + 1) workers = static_cast<int>(last - first + 1);
  // Outcomes wait in a ring, so storage does not grow with the permutation
  // count; 2048 chunks hold a whole test on up to 128 cores, so the workers
  // need not wait while the calling thread writes the results file.
  run.window = 16 * 128;
  run.ring = std::vector<ChunkOutcome>(static_cast<std::size_t>(run.window));
  workers = TakeWorkersStorage(run, workers);
  if (run.statistics == nullptr) SetUpFastDecider(run.fast, run.data, observed);
  run.plan = PlanChunks(first, last, workers);
  LaunchOnWorkers(run.workers, workers,
                  [&run](int worker) { Helper(run, run.work[static_cast<std::size_t>(worker)]); });
}

std::int64_t CountAsGoodFits(PermutationRun& run) {
  std::int64_t count = 0;
  const std::function<void(std::int64_t, std::int64_t)>* progress =
      ActiveCall != nullptr && ActiveCall->onProgress ? &ActiveCall->onProgress : nullptr;
  const std::int64_t total = static_cast<std::int64_t>(run.plan.last) - run.plan.first + 1;
  auto nextProgress = std::chrono::steady_clock::now() + ProgressInterval;
  for (std::int32_t chunk = 0; chunk < run.plan.chunks; ++chunk) {
    Checkpoint();
    ChunkOutcome& slot = run.ring[static_cast<std::size_t>(chunk % run.window)];
    while (slot.chunk.load(std::memory_order_acquire) != chunk) {
      // A worker that saw the caller's interrupt leaves its chunk undone.
      Checkpoint();
      // Help while this one is computed elsewhere, but only within the window:
      // this thread's own taking is what opens it.
      std::int32_t next = run.nextChunk.load();
      if (next < run.plan.chunks && InWindow(run, next) &&
          run.nextChunk.compare_exchange_strong(next, next + 1)) {
        QuietScope quiet;
        ComputeChunk(run, run.work[0], next);
      } else {
        std::this_thread::yield();
      }
    }
    count += slot.asGood;
    run.exactArrangements += slot.exact;
    if (slot.firstRecorded != 0) {
      run.exactArrangements += LastOf(run.plan, chunk) - slot.firstRecorded + 1;
      // Its place in the sequence is reached: from the permutation that owes a
      // message or failed, the chunk runs again where messages are written and
      // failures end the run, as in the sequential run.
      std::uint32_t state = StateBefore(run, slot.firstRecorded);
      for (std::int32_t i = slot.firstRecorded; i <= LastOf(run.plan, chunk); ++i) {
        Real48 statistic = PermutedStatistic(run.data, run.work[0], state);
        if (run.statistics != nullptr) run.statistics[i - run.plan.first] = statistic;
        if (run.observed >= statistic) ++count;
      }
    }
    run.taken.store(chunk + 1, std::memory_order_release);
    if (progress != nullptr && (chunk + 1 == run.plan.chunks ||
                                std::chrono::steady_clock::now() >= nextProgress)) {
      const std::int64_t done = LastOf(run.plan, chunk) - run.plan.first + 1;
      RunAsCaller([&] { (*progress)(done, total); });
      nextProgress = std::chrono::steady_clock::now() + ProgressInterval;
    }
  }
  WaitForWorkers(run.workers);
  for (PermutationWork& work : run.work) FreePermutationWork(work);
  ReleaseFastDecider(run.fast);
  RandomState =
      RandomStateAfter(run.start, static_cast<std::uint64_t>(run.plan.last) * run.draws);
  return count;
}

void AbandonPermutations(PermutationRun& run) {
  run.abandoned = true;
  WaitForWorkers(run.workers);
  for (PermutationWork& work : run.work) FreePermutationWork(work);
  ReleaseFastDecider(run.fast);
}

std::int64_t CountAsGoodFits(const ProtestData& data, Real48 observed, std::int32_t permutations,
                             std::int64_t* exactArrangements) {
  PermutationRun run;
  run.data = data;
  StartPermutations(run, permutations, observed);
  std::int64_t count = CountAsGoodFits(run);
  if (exactArrangements != nullptr) *exactArrangements = run.exactArrangements;
  return count;
}

}  // namespace procrustes
