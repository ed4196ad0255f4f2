// The heap's limit: a request beyond it ends the run with 203, released bytes count no more,
// and a try allocation gets null instead.
#include "system/heap.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

#include "system/startup.h"
#include "system/termination.h"
#include "test_support.h"

namespace procrustes {
namespace {

constexpr std::size_t MiB = std::size_t{1} << 20;

enum Request { BlockBeyond, BlocksTogetherBeyond, BlockAgainAfterRelease, ContainerBeyond, Tries };

// Under a limit of 64 MiB above what the heap holds: the request, then exit 0.
[[noreturn]] void RequestUnderALimit(Request request) {
  dup2(2, 1);
  StartRuntime();
  ProcedureScope scope("RunProtest");
  SetHeapLimit(HeapBytesInUse() + 64 * MiB);
  switch (request) {
    case BlockBeyond:
      AllocateBlock(65 * MiB);
      break;
    case BlocksTogetherBeyond:
      AllocateBlock(40 * MiB);
      AllocateBlock(40 * MiB);
      break;
    case BlockAgainAfterRelease:
      ReleaseBlock(AllocateBlock(40 * MiB), 40 * MiB);
      AllocateBlock(40 * MiB);
      break;
    case ContainerBeyond: {
      std::vector<char> values(65 * MiB);
      _exit(values.empty() ? 1 : 0);
    }
    case Tries: {
      bool refused = TryAllocateBlock(65 * MiB) == nullptr &&
                     !TryToAllocate([] { std::vector<char> values(65 * MiB); });
      // Nothing of the refused requests stays counted.
      void* block = TryAllocateBlock(60 * MiB);
      _exit(refused && block != nullptr ? 0 : 1);
    }
  }
  _exit(0);
}

TEST(SetHeapLimit, ARequestBeyondTheLimitEndsTheRunWith203) {
  // The containers' storage is counted by the program's operator new, which
  // AddressSanitizer's replaces.
#if defined(__SANITIZE_ADDRESS__)
  const bool containersCounted = false;
#else
  const bool containersCounted = true;
#endif
  const std::string shortage =
      "^procrustes: not enough memory \\(in RunProtest\\)\n"
      "Runtime error 203 at RunProtest\\.\r\n$";
  struct Case {
    const char* name;
    Request request;
    bool container;
    int status;
  } cases[] = {
      {"a block beyond it", BlockBeyond, false, 203},
      {"two blocks that pass it together", BlocksTogetherBeyond, false, 203},
      {"a block again after its like was released", BlockAgainAfterRelease, false, 0},
      {"a container beyond it", ContainerBeyond, true, 203},
      {"try allocations beyond it get null and count nothing", Tries, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.container && !containersCounted) continue;
    EXPECT_EXIT(test::AsTheConsole([&] { RequestUnderALimit(c.request); }),
                ::testing::ExitedWithCode(c.status),
                c.status == 0 ? "^$" : shortage);
  }
}

}  // namespace
}  // namespace procrustes
