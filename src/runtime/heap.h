// Blocks of the heap: the only source of storage for matrices and vectors.
#pragma once

#include <cstddef>

namespace procrustes {

// Null for size 0; otherwise a block, or the run ends with 203 (heap overflow).
void* AllocateBlock(std::size_t size);
void ReleaseBlock(void* block, std::size_t size);

}  // namespace procrustes
