// Matrix and vector storage: accepted sizes, zero fill, release, and a heap that runs out.
#include "matrix/storage.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "system/heap.h"
#include "system/startup.h"
#include "system/termination.h"
#include "test_support.h"

namespace procrustes {
namespace {

TEST(AllocMatrix, AcceptsAnySizeAndRefusesNegativeOnes) {
  struct Case {
    const char* name;
    int rows, columns;
    bool accepted;
  } cases[] = {
      {"0 x 0", 0, 0, true},
      {"past 16-bit rows", 70000, 3, true},
      {"past 16-bit columns", 3, 70000, true},
      {"negative rows", -1, 3, false},
      {"negative columns", 3, -1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Matrix m = reinterpret_cast<Matrix>(&m);  // not null before the call
    AllocMatrix(m, c.rows, c.columns);
    EXPECT_EQ(m != nullptr, c.accepted);
    if (m == nullptr) continue;
    EXPECT_EQ(m[c.rows][c.columns], 0.0L);
    FreeMatrix(m, c.rows, c.columns);
    EXPECT_EQ(m, nullptr);
  }
}

// The rows lie one after another in one block, which is all the heap counts.
TEST(AllocMatrix, OneBlockHoldsEveryRow) {
  const std::uint64_t before = HeapBytesInUse();
  Matrix m;
  AllocMatrix(m, 1000, 3);
  EXPECT_EQ(HeapBytesInUse() - before, MatrixBytes(1000, 3));
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(m[i + 1] - m[i], 4) << "row " << i;
  EXPECT_LE(reinterpret_cast<unsigned char*>(m[1000] + 4) - reinterpret_cast<unsigned char*>(m),
            static_cast<std::ptrdiff_t>(MatrixBytes(1000, 3)));
  FreeMatrix(m, 1000, 3);
  EXPECT_EQ(HeapBytesInUse(), before);
}

TEST(AllocVector, NegativeLengthsAreRefused) {
  Vector v;
  AllocVector(v, 70000);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v[70000], 0.0L);
  FreeVector(v, 70000);
  AllocVector(v, -1);
  EXPECT_EQ(v, nullptr);
  IndexVector idx;
  AllocIndexVector(idx, 70000);
  ASSERT_NE(idx, nullptr);
  EXPECT_EQ(idx[70000], 0);
  FreeIndexVector(idx, 70000);
  AllocIndexVector(idx, -1);
  EXPECT_EQ(idx, nullptr);
}

// Storage given back and taken again is zero everywhere, row 0 and column 0 included.
TEST(AllocMatrix, EveryElementIsPositiveZero) {
  for (int round = 0; round < 2; ++round) {
    Matrix m;
    AllocMatrix(m, 5, 4);
    for (int i = 0; i <= 5; ++i)
      for (int j = 0; j <= 4; ++j) {
        unsigned char bytes[10];
        std::memcpy(bytes, &m[i][j], 10);
        for (unsigned char b : bytes) EXPECT_EQ(b, 0) << "element " << i << ", " << j;
        m[i][j] = -1.5L;  // dirty it for the next round
      }
    FreeMatrix(m, 5, 4);
  }
}

TEST(FreeMatrix, NullReferencesAreLeftAlone) {
  Matrix m = nullptr;
  Vector v = nullptr;
  IndexVector idx = nullptr;
  FreeMatrix(m, 3, 3);
  FreeVector(v, 3);
  FreeIndexVector(idx, 3);
  EXPECT_EQ(m, nullptr);
  EXPECT_EQ(v, nullptr);
  EXPECT_EQ(idx, nullptr);
}

// Within the accepted sizes but beyond the memory the process may have.
[[noreturn]] void AllocateBeyondTheHeap() {
  dup2(2, 1);
  StartRuntime();
  rlimit limit{rlim_t{256} << 20, rlim_t{256} << 20};
  setrlimit(RLIMIT_AS, &limit);
  Matrix m;
  test::AsTheConsole([&] { AllocMatrix(m, 16000, 6000); });
  _exit(0);
}

TEST(AllocMatrix, AnAddressSpaceThatRunsOutEndsTheRunWith203) {
  EXPECT_EXIT(AllocateBeyondTheHeap(), ::testing::ExitedWithCode(203),
              "^procrustes: not enough memory \\(in AllocMatrix\\)\n"
              "Runtime error 203 at AllocMatrix\\.\r\n$");
}

// The containers the program keeps beside its matrices share the heap's failure.
[[noreturn]] void AllocateAContainerBeyondTheHeap() {
  dup2(2, 1);
  StartRuntime();
  test::AsTheConsole([] {
    ProcedureScope scope("RunProtest");
    rlimit limit{rlim_t{256} << 20, rlim_t{256} << 20};
    setrlimit(RLIMIT_AS, &limit);
    std::vector<Extended> values(std::size_t{1} << 26);
    _exit(values.size() == 0 ? 1 : 0);
  });
  _exit(2);
}

TEST(AllocMatrix, AContainerBeyondTheAddressSpaceEndsTheRunWith203Too) {
  EXPECT_EXIT(AllocateAContainerBeyondTheHeap(), ::testing::ExitedWithCode(203),
              "^procrustes: not enough memory \\(in RunProtest\\)\n"
              "Runtime error 203 at RunProtest\\.\r\n$");
}

}  // namespace
}  // namespace procrustes
