// Blocks of the heap: the only source of storage for matrices and vectors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

namespace procrustes {

// Null for size 0; otherwise a block, or the run ends with 203 (heap overflow).
void* AllocateBlock(std::size_t size);
// A block, or null when it cannot be had: for storage that only speeds the
// run up, such as a worker's, whose lack leaves its work to the others.
void* TryAllocateBlock(std::size_t size);
void ReleaseBlock(void* block, std::size_t size);

// The most bytes the heap's blocks and the containers' storage may hold at
// once (StartRuntime sets the container's memory limit): a request beyond it
// is a shortage, as one the system refuses, and not the kernel's kill once
// the pages are touched. No limit at first.
void SetHeapLimit(std::uint64_t bytes);
// The bytes left under that limit; UINT64_MAX when there is none.
std::uint64_t HeapLimitLeft();
// The bytes a request of `wanted` bytes may still have: the least of the heap's
// limit left and PlatformMemoryLeft (the address space under RLIMIT_AS, the
// container's limit less its use, MemAvailable for large requests). Not
// counted: RLIMIT_DATA, under which malloc itself refuses, which is a shortage
// as well (203).
std::uint64_t MemoryLeftFor(std::uint64_t wanted);
// The bytes the heap holds now, as counted against the limit.
std::uint64_t HeapBytesInUse();

// Called on a shortage before it ends the run, on a thread that is not a
// worker: true when it gave memory back, and the request is made again.
void SetShortageHook(bool (*giveBack)());

// The run's new_handler: a shortage in operator new ends the run with 203, or
// throws std::bad_alloc on a thread inside a TryAllocationScope.
void OnHeapShortage();

struct TryAllocationScope {
  bool saved;
  TryAllocationScope();
  ~TryAllocationScope();
  TryAllocationScope(const TryAllocationScope&) = delete;
  TryAllocationScope& operator=(const TryAllocationScope&) = delete;
};

// Runs make(), whose containers' storage only speeds the run up: false, and
// the run goes on, when that storage cannot be had.
template <typename Make>
bool TryToAllocate(Make&& make) {
  TryAllocationScope trying;
  try {
    make();
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

}  // namespace procrustes
