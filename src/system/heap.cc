// The heap over the C library's allocator, with its limit and the run-time error of a shortage.
#include "system/heap.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "system/platform.h"
#include "system/run_error.h"
#include "system/termination.h"

namespace procrustes {
namespace {

std::atomic<std::uint64_t> HeapBytes{0};
std::atomic<std::uint64_t> HeapLimit{UINT64_MAX};
std::atomic<bool (*)()> GiveBack{nullptr};
thread_local bool Trying = false;

// Counts size against the limit; false, and nothing counted, beyond it.
bool AdmitHeapBytes(std::uint64_t size) {
  std::uint64_t before = HeapBytes.fetch_add(size, std::memory_order_relaxed);
  if (before + size >= before && before + size <= HeapLimit.load(std::memory_order_relaxed))
    return true;
  HeapBytes.fetch_sub(size, std::memory_order_relaxed);
  return false;
}

[[maybe_unused]] void CountHeapBytes(std::uint64_t size) {
  HeapBytes.fetch_add(size, std::memory_order_relaxed);
}
void ForgetHeapBytes(std::uint64_t size) { HeapBytes.fetch_sub(size, std::memory_order_relaxed); }

// A large request is weighed against what the system can give (MemAvailable,
// the address space, the container) before it is made: with overcommit the
// allocation would succeed and the kernel kill the process as its pages are
// touched. Small ones are not, for reading those figures takes some 40 us.
bool SystemCanGive(std::uint64_t size) {
  return size < MemAvailableFrom || PlatformMemoryLeft(size) >= size;
}

void* TakeBlock(std::size_t size) {
  if (!SystemCanGive(size)) return nullptr;
  if (!AdmitHeapBytes(size)) return nullptr;
  void* block = std::malloc(size);
  if (block == nullptr) ForgetHeapBytes(size);
  return block;
}

bool GiveBackMemory() {
  bool (*hook)() = GiveBack.load();
  return hook != nullptr && hook();
}

}  // namespace

void* AllocateBlock(std::size_t size) {
  if (size == 0) return nullptr;
  Checkpoint();
  void* block = TakeBlock(size);
  // Idle worker threads give back their stacks first: a run that fits on one
  // core must not fail for the threads that speed it up.
  while (block == nullptr) {
    if (!GiveBackMemory()) RaiseRunError(HeapOverflow, CurrentProcedure);
    block = TakeBlock(size);
  }
  // A call that fails gives back what it holds: its procedures' releases are skipped.
  if (ActiveCall != nullptr) {
    try {
      ActiveCall->blocks.emplace(block, size);
    } catch (...) {
      std::free(block);
      ForgetHeapBytes(size);
      throw;
    }
  }
  return block;
}

void* TryAllocateBlock(std::size_t size) {
  void* block = size == 0 ? nullptr : TakeBlock(size);
  if (block != nullptr && ActiveCall != nullptr &&
      !TryToAllocate([&] { ActiveCall->blocks.emplace(block, size); })) {
    std::free(block);
    ForgetHeapBytes(size);
    return nullptr;
  }
  return block;
}

void ReleaseBlock(void* block, std::size_t size) {
  if (size == 0) return;
  if (ActiveCall != nullptr) ActiveCall->blocks.erase(block);
  std::free(block);
  ForgetHeapBytes(size);
}

void SetHeapLimit(std::uint64_t bytes) { HeapLimit.store(bytes); }

std::uint64_t MemoryLeftFor(std::uint64_t wanted) {
  const std::uint64_t system = PlatformMemoryLeft(wanted), heap = HeapLimitLeft();
  return system < heap ? system : heap;
}

std::uint64_t HeapLimitLeft() {
  std::uint64_t limit = HeapLimit.load(), used = HeapBytes.load();
  if (limit == UINT64_MAX) return UINT64_MAX;
  return used < limit ? limit - used : 0;
}

std::uint64_t HeapBytesInUse() { return HeapBytes.load(); }

void SetShortageHook(bool (*giveBack)()) { GiveBack.store(giveBack); }

void OnHeapShortage() {
  if (Trying) throw std::bad_alloc();
  if (GiveBackMemory()) return;
  RaiseRunError(HeapOverflow, CurrentProcedure);
}

TryAllocationScope::TryAllocationScope() : saved(Trying) { Trying = true; }
TryAllocationScope::~TryAllocationScope() { Trying = saved; }

}  // namespace procrustes

// The containers' storage is counted against the same limit. AddressSanitizer
// keeps its own operators, which check that each block is freed as it was
// taken, and so does a process this code is loaded into as a shared object
// (the Python module, the R package): its operators are the host's.
#if !defined(__SANITIZE_ADDRESS__) && !(defined(__PIC__) && !defined(__PIE__))
void* operator new(std::size_t size) {
  if (size == 0) size = 1;
  for (;;) {
    if (procrustes::SystemCanGive(size) && procrustes::AdmitHeapBytes(size)) {
      void* block = std::malloc(size);
      if (block != nullptr) {
        // Counted as malloc sizes it, which is what operator delete can learn.
        std::size_t bytes = procrustes::PlatformBlockBytes(block);
        procrustes::CountHeapBytes(bytes - size);
        return block;
      }
      procrustes::ForgetHeapBytes(size);
    }
    std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
  }
}

// GCC sees operator new's block given to free() where it inlines this one.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* block) noexcept {
  if (block == nullptr) return;
  procrustes::ForgetHeapBytes(procrustes::PlatformBlockBytes(block));
  std::free(block);
}
#pragma GCC diagnostic pop

void operator delete(void* block, std::size_t) noexcept { operator delete(block); }
#endif
