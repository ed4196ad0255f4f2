// The heap over the C library's allocator, with the run-time error of a shortage.
#include "runtime/heap.h"

#include <cstdlib>

#include "runtime/run_error.h"
#include "runtime/termination.h"

namespace procrustes {

void* AllocateBlock(std::size_t size) {
  if (size == 0) return nullptr;
  Checkpoint();
  void* block = std::malloc(size);
  // Workers allocate nothing in their quiet mode, so a shortage always ends the run here.
  if (block == nullptr) RaiseRunError(HeapOverflow, CurrentProcedure);
  // A call that fails gives back what it holds: its procedures' releases are skipped.
  if (ActiveCall != nullptr) {
    try {
      ActiveCall->blocks.emplace(block, size);
    } catch (...) {
      std::free(block);
      throw;
    }
  }
  return block;
}

void ReleaseBlock(void* block, std::size_t size) {
  if (size == 0) return;
  if (ActiveCall != nullptr) ActiveCall->blocks.erase(block);
  std::free(block);
}

}  // namespace procrustes
