// Run ends: the report line, the exit status, and the codes of the floating-point traps.
#include "system/termination.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <new>
#include <optional>
#include <stdexcept>

#include "arithmetic/float_control.h"
#include "system/heap.h"
#include "system/startup.h"
#include "system/text_file.h"
#include "test_support.h"

namespace procrustes {
namespace {

// The report goes to standard output; death tests match standard error.
void StartWithOutputOnErrorStream() {
  // Descriptor 1 becomes a duplicate of standard error before the runtime starts, so buffered
  // output and the report reach the stream EXPECT_EXIT matches.
  dup2(2, 1);
  StartRuntime();
}

// Outside a call too the failure is thrown, its words formed where it was raised.
TEST(RaiseRunError, ThrowsTheCodeTheLocationAndTheWords) {
  struct Case {
    const char* name;
    const char* context;  // nullptr for none
    const char* explanation;
    const char* words;
  } cases[] = {
      {"the code's words and the procedure", nullptr, "", "no such file (in ReadConfigurations)"},
      {"the explanation alone", nullptr, "\"x.txt\": gone", "\"x.txt\": gone"},
      {"the context first", "cannot open \"x.txt\"", "", "cannot open \"x.txt\": no such file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Error caught;
    try {
      // Declared inside the try block, the context is in force while RaiseRunError forms the
      // words, and unwinding destroys it before the next case.
      std::optional<FailureContext> context;
      if (c.context != nullptr) context.emplace(c.context);
      RaiseRunError(2, "ReadConfigurations", c.explanation);
    } catch (const Error& failure) {
      caught = failure;
    }
    EXPECT_EQ(caught.code, 2);
    EXPECT_EQ(caught.procedure, "ReadConfigurations");
    EXPECT_EQ(caught.message, c.words);
  }
}

// What a boundary's catch (...) makes of what it caught.
TEST(CaughtFailure, AnErrorAsItIsAShortageAs203AndAnythingElseThrownOn) {
  // CaughtFailure runs while the inner handler still holds the exception. What it throws on
  // reaches the outer handler, which marks it with -1. The scope supplies the procedure for a
  // bad_alloc, which carries none: hence RunProtest beside 203.
  auto caught = [](const std::function<void()>& fail) {
    try {
      ProcedureScope scope("RunProtest");
      try {
        fail();
      } catch (...) {
        return CaughtFailure();
      }
    } catch (const std::runtime_error& other) {
      return Error(-1, "", other.what());
    }
    return Error();
  };
  struct Case {
    const char* name;
    std::function<void()> fail;
    int code;
    const char* procedure;
    const char* message;
  } cases[] = {
      {"an Error", [] { throw Error(106, "ReadConfigurations", "words"); }, 106,
       "ReadConfigurations", "words"},
      {"a container's shortage", [] { throw std::bad_alloc(); }, 203, "RunProtest",
       "not enough memory"},
      {"anything else", [] { throw std::runtime_error("other"); }, -1, "", "other"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Error failure = caught(c.fail);
    EXPECT_EQ(failure.code, c.code);
    EXPECT_EQ(failure.procedure, c.procedure);
    EXPECT_EQ(failure.message, c.message);
  }
}

// The six bytes of "before" stay in the 128-byte buffer until the run ends, so the failure's words
// come out ahead of them. No line end was written, so the report follows on the same line.
TEST(TerminateOnFailure, WritesBufferedOutputThenTheReport) {
  EXPECT_EXIT(
      {
        StartWithOutputOnErrorStream();
        WriteString(StandardOutput, "before", 0);
        test::AsTheConsole([] { RaiseRunError(2, "ReadConfigurations"); });
      },
      ::testing::ExitedWithCode(2),
      "^procrustes: no such file \\(in ReadConfigurations\\)\n"
      "beforeRuntime error 002 at ReadConfigurations\\.\r\n$");
}

// With no memory left for the words, they are left out, and the report still comes.
TEST(TerminateOnFailure, AShortageOfTheWordsThemselvesLeavesTheCodeAndTheReport) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the containers' storage is not counted under AddressSanitizer";
#endif
  EXPECT_EXIT(
      {
        StartWithOutputOnErrorStream();
        test::AsTheConsole([] {
          // The limit equals what is already in use, so the next counted allocation fails. The
          // report keeps 203 but names Main, and the words lose their procedure.
          SetHeapLimit(HeapBytesInUse());
          RaiseRunError(HeapOverflow, "AllocMatrix");
        });
      },
      ::testing::ExitedWithCode(203),
      "^procrustes: not enough memory\n"
      "Runtime error 203 at Main\\.\r\n$");
}

// 256 + 203 = 459, whose low eight bits are 203; the words and the report line follow the reduced
// code too.
TEST(TerminateOnFailure, ExitStatusIsTheLowEightBits) {
  EXPECT_EXIT(
      {
        StartWithOutputOnErrorStream();
        test::AsTheConsole([] { RaiseRunError(256 + 203, "AllocMatrix"); });
      },
      ::testing::ExitedWithCode(203),
      "^procrustes: not enough memory \\(in AllocMatrix\\)\n"
      "Runtime error 203 at AllocMatrix\\.\r\n$");
}

TEST(TerminateProgram, NoReportForANormalEnd) {
  EXPECT_EXIT(
      {
        StartWithOutputOnErrorStream();
        WriteString(StandardOutput, "last", 0);
        TerminateProgram(0);
      },
      ::testing::ExitedWithCode(0), "^last$");
}

// Volatile operands keep the compiler from folding the operations, so the traps arise at run time,
// inside the child process.
volatile Extended Zero = 0.0L;
// Finite in the x87 format, whose largest value is near 1.19e4932, but its square, 1e8000, is not.
volatile Extended Huge = 1e4000L;
volatile Extended Sink;

TEST(FloatControl, TrapsEndTheRunWithTheirCodes) {
  struct Case {
    const char* name;
    void (*operation)();
    int code;
  } cases[] = {
      {"zero divided by zero is invalid", [] { Sink = Zero / Zero; }, 207},
      {"square root of a negative", [] { Sink = __builtin_sqrtl(Zero - 1.0L); }, 207},
      {"division by zero", [] { Sink = 1.0L / Zero; }, 200},
      {"overflow", [] { Sink = Huge * Huge; }, 205},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An operation that does not trap goes on to TerminateProgram(0), and status 0 fails the case.
    // The pattern accepts any three digits, so the exit status is what checks the code.
    EXPECT_EXIT(
        {
          StartWithOutputOnErrorStream();
          ProcedureScope scope("Standardize");
          c.operation();
          Sink = Sink + 1.0L;  // a deferred x87 exception surfaces at the next instruction
          TerminateProgram(0);
        },
        ::testing::ExitedWithCode(c.code), "Runtime error [0-9]{3} at Standardize\\.");
  }
}

// The square of tiny, 1e-9880, lies below even the smallest denormal, so the product underflows.
// Status 0 shows that no trap ended the run and that the control word is unchanged.
TEST(FloatControl, UnderflowAndPrecisionPass) {
  EXPECT_EXIT(
      {
        StartWithOutputOnErrorStream();
        volatile Extended tiny = 1e-4940L;
        Sink = tiny * tiny;
        Sink = 1.0L / 3.0L + Zero;
        TerminateProgram(Sink > 0.3L && GetFloatControl() == FloatControl ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// With Quiet set, NumericFailure returns instead of ending the run, and 203 does not replace the
// stored 205. Quiet is cleared before the local record goes out of scope, or it would dangle.
TEST(NumericFailure, QuietModeRecordsTheFirstCode) {
  QuietRecord record{0, 0};
  Quiet = &record;
  NumericFailure(205);
  NumericFailure(203);
  Quiet = nullptr;
  EXPECT_EQ(record.failureCode, 205);
}

}  // namespace
}  // namespace procrustes
