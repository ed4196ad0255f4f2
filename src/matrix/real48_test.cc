// Tests of the Real48 conversions against the byte patterns they must produce.
#include "matrix/real48.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "arithmetic/float_control.h"
#include "system/platform.h"
#include "system/termination.h"
#include "test_support.h"

namespace procrustes {
namespace {

using test::ExtendedOf;
using test::HexOf;

constexpr unsigned long long IntegerBit = 1ULL << 63;
constexpr unsigned Bias = 16383;

struct NarrowCase {
  const char* name;
  Extended input;
  const char* bytes;
};

// Expected bytes worked out by hand from the layout: exponent byte e = E - 16254,
// then fraction bits 7..0 up to 38..32, sign in the top bit of the last byte.
TEST(ExtendedToReal48, GivesTheBytePatternsOfTheLayout) {
  const NarrowCase cases[] = {
      {"1.0", 1.0L, "81 00 00 00 00 00"},
      {"-1.0", -1.0L, "81 00 00 00 00 80"},
      {"2.0", 2.0L, "82 00 00 00 00 00"},
      {"0.5", 0.5L, "80 00 00 00 00 00"},
      {"3.0", 3.0L, "82 00 00 00 00 40"},
      {"largest (2 - 2^-39) 2^126", ExtendedOf(Bias + 126, 0xFFFFFFFFFF000000ULL),
       "FF FF FF FF FF 7F"},
      {"smallest 2^-128", ExtendedOf(Bias - 128, IntegerBit), "01 00 00 00 00 00"},
      {"2^-129", ExtendedOf(Bias - 129, IntegerBit), "00 00 00 00 00 00"},
      {"2^-128 (1 - 2^-64), rounding would give 2^-128", ExtendedOf(Bias - 129, ~0ULL),
       "00 00 00 00 00 00"},
      {"+0", 0.0L, "00 00 00 00 00 00"},
      {"-0", -0.0L, "00 00 00 00 00 00"},
      {"denormal", ExtendedOf(0, 1), "00 00 00 00 00 00"},
      {"negative 2^-129", ExtendedOf(0x8000 | (Bias - 129), IntegerBit), "00 00 00 00 00 00"},
      {"tie 1 + 2^-40 goes away from zero", ExtendedOf(Bias, IntegerBit | 1ULL << 23),
       "81 01 00 00 00 00"},
      {"tie -(1 + 2^-40)", ExtendedOf(0x8000 | Bias, IntegerBit | 1ULL << 23), "81 01 00 00 00 80"},
      {"1 + 2^-40 - 2^-63 rounds down", ExtendedOf(Bias, IntegerBit | 0x7FFFFFULL),
       "81 00 00 00 00 00"},
      {"2 - 2^-41 carries into the exponent", ExtendedOf(Bias, 0xFFFFFFFFFF800000ULL),
       "82 00 00 00 00 00"},
      {"(2 - 2^-40 - 2^-63) 2^126 stays the largest", ExtendedOf(Bias + 126, 0xFFFFFFFFFF7FFFFFULL),
       "FF FF FF FF FF 7F"},
      {"bits 22..0 take no part", ExtendedOf(Bias, IntegerBit | 0x7FFFFFULL | 1ULL << 24),
       "81 01 00 00 00 00"},
  };
  for (const NarrowCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(HexOf(ExtendedToReal48(c.input)), c.bytes);
    Real48 assigned;
    assigned = c.input;
    EXPECT_EQ(HexOf(assigned), c.bytes) << "assignment must narrow the same way";
  }
}

// 1 + (2^-40 - 2^-66) needs 67 bits: the addition rounds it to 1 + 2^-40 (ties
// to even), and the narrowing takes that tie up to 1 + 2^-39. One rounding of the
// exact sum to 40 bits would have given 1.0.
TEST(ExtendedToReal48, RoundsAnArithmeticResultTwice) {
  volatile Extended one = 1.0L;
  volatile Extended small = std::ldexp(1.0L, -40) - std::ldexp(1.0L, -66);
  Extended sum = one + small;
  EXPECT_EQ(HexOf(sum), HexOf(ExtendedOf(Bias, IntegerBit | 1ULL << 23)));
  EXPECT_EQ(HexOf(ExtendedToReal48(sum)), "81 01 00 00 00 00");
}

TEST(ExtendedToReal48, OverflowEndsTheRunWith205) {
  const NarrowCase cases[] = {
      {"tie above the largest, (2 - 2^-40) 2^126", ExtendedOf(Bias + 126, 0xFFFFFFFFFF800000ULL),
       ""},
      {"2^127", ExtendedOf(Bias + 127, IntegerBit), ""},
      {"-2^127", ExtendedOf(0x8000 | (Bias + 127), IntegerBit), ""},
      {"infinity", ExtendedOf(0x7FFF, IntegerBit), ""},
  };
  for (const NarrowCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(
        {
          test::ReportToStandardError();
          test::AsTheConsole([&] { ExtendedToReal48(c.input); });
        },
        ::testing::ExitedWithCode(205), "Runtime error 205 at ");
  }
}

TEST(ExtendedToReal48, OverflowInQuietModeIsRecordedAndGivesZero) {
  QuietRecord record{0, 0};
  Quiet = &record;
  Real48 first = ExtendedToReal48(ExtendedOf(Bias + 127, IntegerBit));
  Real48 after = ExtendedToReal48(3.0L);
  Quiet = nullptr;
  EXPECT_EQ(HexOf(first), "00 00 00 00 00 00");
  EXPECT_EQ(HexOf(after), "82 00 00 00 00 40");
  EXPECT_EQ(record.failureCode, 205);
}

// Every store narrows, so a Real48 running sum loses what an Extended one keeps:
// 1 + 2^-41 is below half a unit, three such additions are not.
TEST(Real48, NarrowsAfterEveryAddition) {
  Extended step = std::ldexp(1.0L, -41);
  Real48 narrowed = 1.0L;
  Extended wide = 1.0L;
  for (int k = 0; k < 3; ++k) {
    narrowed = narrowed + step;
    wide = wide + step;
  }
  EXPECT_EQ(HexOf(narrowed), "81 00 00 00 00 00");
  EXPECT_EQ(HexOf(ExtendedToReal48(wide)), "81 01 00 00 00 00");
}

TEST(Real48ToExtended, WidensExactly) {
  struct Case {
    const char* name;
    std::array<std::uint8_t, 6> bytes;
    Extended expected;
  };
  const Case cases[] = {
      {"1.0", {0x81, 0, 0, 0, 0, 0}, ExtendedOf(Bias, IntegerBit)},
      {"-1.0", {0x81, 0, 0, 0, 0, 0x80}, ExtendedOf(0x8000 | Bias, IntegerBit)},
      {"1 + 2^-39", {0x81, 1, 0, 0, 0, 0}, ExtendedOf(Bias, IntegerBit | 1ULL << 24)},
      {"largest",
       {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F},
       ExtendedOf(Bias + 126, 0xFFFFFFFFFF000000ULL)},
      {"smallest negative",
       {0x01, 0, 0, 0, 0, 0x80},
       ExtendedOf(0x8000 | (Bias - 128), IntegerBit)},
      {"zero", {0, 0, 0, 0, 0, 0}, 0.0L},
      {"exponent 0 with garbage", {0x00, 0xFF, 0x12, 0x34, 0x56, 0xFF}, 0.0L},
      {"exponent 0 with the sign", {0x00, 0, 0, 0, 0, 0x80}, 0.0L},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(HexOf(Real48ToExtended(Real48FromBytes(c.bytes))), HexOf(c.expected));
  }
}

TEST(Real48ToExtended, RoundTripsEveryNonzeroPattern) {
  std::mt19937_64 random(48);
  for (int trial = 0; trial < 200000; ++trial) {
    std::array<std::uint8_t, 6> bytes;
    std::uint64_t bits = random();
    for (int b = 0; b < 6; ++b) bytes[b] = static_cast<std::uint8_t>(bits >> (8 * b));
    if (bytes[0] == 0) bytes[0] = 1;
    Real48 original = Real48FromBytes(bytes);
    ASSERT_EQ(BytesOf(original), bytes);
    Real48 back = ExtendedToReal48(Real48ToExtended(original));
    ASSERT_EQ(BytesOf(back), bytes) << HexOf(original);
    Real48 copy = original;
    ASSERT_EQ(BytesOf(copy), bytes);
  }
}

// The narrowing spelled out over the ten bytes, bit by bit, as the algorithm
// says it; true in *overflow when it would end the run.
std::array<std::uint8_t, 6> SlowNarrowing(Extended x, bool* overflow) {
  unsigned char in[10];
  std::memcpy(in, &x, 10);
  auto bit = [&](int n) { return (in[n / 8] >> (n % 8)) & 1; };
  int sign = in[9] >> 7;
  int biased = (in[9] & 0x7F) << 8 | in[8];
  std::array<std::uint8_t, 6> out = {};
  *overflow = false;
  int e = biased - 16254;
  if (e <= 0) return out;
  if (e >= 256) {
    *overflow = true;
    return out;
  }
  std::uint64_t significand40 = 0;
  for (int n = 63; n >= 24; --n) significand40 = significand40 << 1 | static_cast<unsigned>(bit(n));
  significand40 += static_cast<unsigned>(bit(23));
  if (significand40 == 1ULL << 40) {
    significand40 = 1ULL << 39;
    ++e;
    if (e == 256) {
      *overflow = true;
      return out;
    }
  }
  out[0] = static_cast<std::uint8_t>(e);
  for (int n = 0; n <= 38; ++n)
    if (significand40 >> n & 1)
      out[1 + n / 8] = static_cast<std::uint8_t>(out[1 + n / 8] | 1 << (n % 8));
  out[5] = static_cast<std::uint8_t>(out[5] | sign << 7);
  return out;
}

TEST(ExtendedToReal48, AgreesWithTheBitwiseReferenceOnRandomPatterns) {
  std::mt19937_64 random(1980);
  QuietRecord record{0, 0};
  Quiet = &record;
  int mismatches = 0;
  for (int trial = 0; trial < 3000000 && mismatches < 10; ++trial) {
    std::uint64_t significand = random();
    std::uint64_t pick = random();
    // Mostly exponents near and inside the Real48 range, some anywhere.
    unsigned exponent = (pick & 7) == 0 ? static_cast<unsigned>(pick >> 8) & 0x7FFF
                                        : 16248 + static_cast<unsigned>(pick >> 8) % 270;
    switch ((pick >> 40) & 7) {
      case 0:
        significand |= 0xFFFFFFFFFF000000ULL;
        break;  // carry candidates
      case 1:
        significand = (significand & ~0xFFFFFFULL) | 1ULL << 23;
        break;  // exact ties
      case 2:
        significand |= IntegerBit;
        break;
      default:
        break;
    }
    unsigned signAndExponent = exponent | static_cast<unsigned>((pick >> 50) & 1) << 15;
    Extended x = ExtendedOf(signAndExponent, significand);
    bool overflow;
    std::array<std::uint8_t, 6> expected = SlowNarrowing(x, &overflow);
    record.failureCode = 0;
    Real48 fast = ExtendedToReal48(x);
    if (BytesOf(fast) != expected || (record.failureCode == 205) != overflow) {
      ++mismatches;
      ADD_FAILURE() << HexOf(x) << " gives " << HexOf(fast) << ", expected "
                    << ::testing::PrintToString(expected) << (overflow ? " and 205" : "");
    }
  }
  Quiet = nullptr;
}

// The narrowing goes through a double rounded to 53 bits, so its hard cases
// are the patterns of significand bits 23..11 (where the 40-bit rounding
// looks) over bits 10..0 below, at and above half a double unit (where the
// 53-bit rounding may round up into a tie). All of them, at both ends of the
// range, with the carry into the exponent, and unnormal, against the bitwise
// narrowing.
TEST(ExtendedToReal48, AgreesWithTheBitwiseReferenceAtEveryRoundingBoundary) {
  struct Upper {
    const char* name;
    std::uint64_t bits;  // significand bits 63..24
  };
  const Upper uppers[] = {
      {"1.0", IntegerBit},
      {"all ones, carrying", 0xFFFFFFFFFF000000ULL},
      {"mixed", 0xB504F333F9000000ULL},
      {"unnormal", 0x5A827999FC000000ULL},
  };
  // Real48 exponents e = E - 16254: below, at and above both ends, and mid-range.
  const int exponents[] = {-1, 0, 1, 2, 129, 254, 255, 256};
  const std::uint64_t lows[] = {0, 1, 0x3FF, 0x400, 0x401, 0x7FF};  // bits 10..0
  QuietRecord record{0, 0};
  Quiet = &record;
  int mismatches = 0;
  for (const Upper& upper : uppers) {
    SCOPED_TRACE(upper.name);
    for (int e : exponents)
      for (unsigned sign : {0u, 0x8000u})
        for (std::uint64_t middle = 0; middle < 1 << 13; ++middle)
          for (std::uint64_t low : lows) {
            std::uint64_t significand = upper.bits | middle << 11 | low;
            Extended x = ExtendedOf(sign | static_cast<unsigned>(e + 16254), significand);
            bool overflow;
            std::array<std::uint8_t, 6> expected = SlowNarrowing(x, &overflow);
            record.failureCode = 0;
            Real48 fast = ExtendedToReal48(x);
            if ((BytesOf(fast) != expected || (record.failureCode == 205) != overflow) &&
                ++mismatches <= 10)
              ADD_FAILURE() << HexOf(x) << " gives " << HexOf(fast) << ", expected "
                            << ::testing::PrintToString(expected) << (overflow ? " and 205" : "");
          }
  }
  Quiet = nullptr;
  EXPECT_EQ(mismatches, 0);
}

// Beyond the double range the store to double traps under the program's
// control word: the report is the same as for the overflow the narrowing
// finds itself, error 205 at the procedure that narrows.
TEST(ExtendedToReal48, OverflowWithTrapsEnabledIsReportedAtTheProcedure) {
  const NarrowCase cases[] = {
      {"2^127, found by the narrowing", ExtendedOf(Bias + 127, IntegerBit), ""},
      {"2^1024 (1 - 2^-64), which the store rounds to 2^1024", ExtendedOf(Bias + 1023, ~0ULL), ""},
      {"-2^16000", ExtendedOf(0x8000 | (Bias + 16000), IntegerBit), ""},
      {"infinity", ExtendedOf(0x7FFF, IntegerBit), ""},
      {"quiet NaN", ExtendedOf(0x7FFF, 0xC000000000000000ULL), ""},
  };
  for (const NarrowCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(
        {
          test::ReportToStandardError();
          PlatformInstallHandlers();
          SetFloatControl(FloatControl);
          test::AsTheConsole([&] {
            ProcedureScope scope("Narrowing");
            Real48 r = ExtendedToReal48(c.input);
            TerminateProgram(BytesOf(r)[0]);
          });
        },
        ::testing::ExitedWithCode(205), "^procrustes: floating-point overflow \\(in Narrowing\\)\n"
                                                "Runtime error 205 at Narrowing\\.\r\n$");
  }
}

}  // namespace
}  // namespace procrustes
