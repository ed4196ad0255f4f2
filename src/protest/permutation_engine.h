// The permutation loop of the test, on every core, with the sequential run's results.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include "matrix/real48.h"
#include "matrix/storage.h"
#include "protest/designs.h"
#include "protest/permute_rows.h"
#include "protest/fast_decision.h"
#include "protest/strata.h"
#include "threads/parallel.h"
#include "system/termination.h"

namespace procrustes {

// The ten bytes of an Extended, packed in ProtestData::rows without padding,
// so that the rows of a few hundred observations stay in the first-level cache.
constexpr std::size_t ElementBytes = 10;

// What every permutation shares: the transposed standardised reference, whose
// elements carry Real48 precision and so are exact as doubles (and cheaper to
// load than Extended), and the standardised target in one block of rows.
struct ProtestData {
  int n = 0, p = 0;
  std::vector<double> t;            // p x n: t[(i - 1) * n + (k - 1)]
  std::vector<unsigned char> rows;  // n x p Extended, element (r, j) at ((r - 1) * p + j - 1) * 10
  Strata strata;                    // rows exchanged only within these; none when empty
  Design design;                    // series, grids, plots or an enumeration, when active
  bool rotationOnly = false;        // the statistic of the best proper rotation
};

// transposedReference is p x n as TransposeRect leaves it; target is n x p.
ProtestData MakeProtestData(Matrix transposedReference, Matrix target, int n,
                            int p);

// Storage of one permutation, allocated once per worker so the loop allocates nothing.
struct PermutationWork {
  Matrix c = nullptr, v = nullptr;
  Vector w = nullptr, superdiag = nullptr;
  // Where row k + 1 of the shuffled target starts in ProtestData::rows, in
  // bytes, k = 0 .. n - 1.
  RowOffset* offsets = nullptr;
  std::int32_t* scratch = nullptr;  // n values, for an active design's arrangement
  unsigned char* block = nullptr;
  std::size_t bytes = 0;
};
void AllocPermutationWork(PermutationWork& work, int n, int p);
void FreePermutationWork(PermutationWork& work);

// The fit statistic of the target shuffled by the draws that follow `state`
// (which advances by n - 1 draws): the bits of FitStatistic on PermuteRows' copy.
Real48 PermutedStatistic(const ProtestData& data, PermutationWork& work, std::uint32_t& state);
// Its two halves: the shuffle into work.offsets, then the statistic of that arrangement.
void ShuffleArrangement(const ProtestData& data, PermutationWork& work, std::uint32_t& state);
Real48 StatisticOfShuffled(const ProtestData& data, PermutationWork& work);

// What a worker found in one chunk of permutations: how many of them fit at
// least as well as the observed arrangement, up to the first one that owes a
// message or failed, if any (0 if none). From there on the chunk is left to
// the calling thread, which runs it in the normal mode at its turn.
struct ChunkOutcome {
  std::atomic<std::int32_t> chunk{-1};  // the chunk these figures are of
  std::int32_t asGood = 0;
  std::int32_t firstRecorded = 0;
  std::int32_t exact = 0;  // arrangements before firstRecorded that took the exact path
};

// How permutations first .. last are cut into chunks: chunk c holds FirstOf(c)
// .. LastOf(c). Every count fits 32 bits for any last up to 2^31 - 2; the
// sums that would not are taken in 64.
struct ChunkPlan {
  std::int32_t first = 1, last = 0, chunkSize = 1, chunks = 0;
};
ChunkPlan PlanChunks(std::int32_t first, std::int32_t last, int workers);
std::int32_t FirstOf(const ChunkPlan& plan, std::int32_t chunk);
std::int32_t LastOf(const ChunkPlan& plan, std::int32_t chunk);

// A test under way: workers count chunks of permutations ahead, quietly, into
// a ring; the calling thread takes them in order.
struct PermutationRun {
  ProtestData data;
  Real48 observed;
  ChunkPlan plan;
  std::int32_t window = 0;
  std::uint32_t start = 0;  // RandomState before the first permutation
  std::uint64_t draws = 0;  // per permutation
  std::vector<ChunkOutcome> ring;
  std::atomic<std::int32_t> nextChunk{0};
  std::atomic<std::int32_t> taken{0};  // chunks taken in order
  std::vector<PermutationWork> work;   // one per worker; [0] for the calling thread
  WorkerGroup workers;
  std::atomic<bool> abandoned{false};  // no chunk is claimed once set
  // A library caller's request to stop: workers stop claiming, and the calling
  // thread raises it at its next chunk.
  const std::atomic<bool>* interrupt = nullptr;
  // When set, statistics[i - plan.first] gets the statistic of permutation i.
  Real48* statistics = nullptr;
  // Run by each worker once no chunk is left to claim: other work of the
  // calling thread's that the workers may share.
  std::function<void()> whenIdle;
  // Decides most arrangements without the exact statistic (never when statistics is set).
  FastDecider fast;
  std::int64_t exactArrangements = 0;  // counted by CountAsGoodFits
};

// Starts the workers on permutations 1 .. permutations - 1 of run.data, from
// RandomState, each compared with `observed`; the calling thread may do other
// work meanwhile (nothing it does may draw from the random source or depend
// on the permutations).
void StartPermutations(PermutationRun& run, std::int32_t permutations, Real48 observed);
// Only permutations first .. last of that test, RandomState being the state
// before permutation 1: a slice of a test spread over several machines.
void StartPermutationRange(PermutationRun& run, std::int32_t first, std::int32_t last,
                           Real48 observed);
// The number of started permutations whose statistic is at most the observed
// one. Console messages and failures happen in permutation order, here;
// RandomState ends where the sequential loop would leave it.
std::int64_t CountAsGoodFits(PermutationRun& run);
// Stops a run that is not counted to its end (its caller failed): the workers
// claim no more chunks, and the run's storage is freed once they have returned.
void AbandonPermutations(PermutationRun& run);

// For tests and the benchmark: StartPermutations and CountAsGoodFits in one.
// Permutations 1 .. permutations - 1 from RandomState, which ends where the
// sequential loop would leave it: the number of them whose statistic is at
// most `observed`. Console messages and failures happen in permutation order.
// exactArrangements, when given, gets how many took the exact path.
std::int64_t CountAsGoodFits(const ProtestData& data, Real48 observed, std::int32_t permutations,
                             std::int64_t* exactArrangements = nullptr);

}  // namespace procrustes
