// Tests of the number text forms: token rules, exact powers of ten, rounding of the 18-digit text.
#include "arithmetic/number_text.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "arithmetic/float_control.h"
#include "system/text_file.h"
#include "test_support.h"

namespace procrustes {
namespace {

using test::ExtendedOf;
using test::HexOf;

// --- Exact arithmetic: unsigned big integers, little-endian 32-bit limbs. ---

struct Big {
  std::vector<std::uint32_t> limbs;
};

void Trim(Big& x) {
  while (!x.limbs.empty() && x.limbs.back() == 0) x.limbs.pop_back();
}

Big BigOf(unsigned __int128 value) {
  Big x;
  for (; value != 0; value >>= 32) x.limbs.push_back(static_cast<std::uint32_t>(value));
  return x;
}

void MultiplySmall(Big& x, std::uint32_t factor) {
  std::uint64_t carry = 0;
  for (std::uint32_t& limb : x.limbs) {
    std::uint64_t product = static_cast<std::uint64_t>(limb) * factor + carry;
    limb = static_cast<std::uint32_t>(product);
    carry = product >> 32;
  }
  if (carry != 0) x.limbs.push_back(static_cast<std::uint32_t>(carry));
  Trim(x);
}

Big Multiply(const Big& a, const Big& b) {
  Big product;
  product.limbs.assign(a.limbs.size() + b.limbs.size(), 0);
  for (std::size_t i = 0; i < a.limbs.size(); ++i) {
    std::uint64_t carry = 0;
    for (std::size_t j = 0; j < b.limbs.size(); ++j) {
      std::uint64_t sum =
          static_cast<std::uint64_t>(a.limbs[i]) * b.limbs[j] + product.limbs[i + j] + carry;
      product.limbs[i + j] = static_cast<std::uint32_t>(sum);
      carry = sum >> 32;
    }
    product.limbs[i + b.limbs.size()] = static_cast<std::uint32_t>(carry);
  }
  Trim(product);
  return product;
}

Big ShiftLeft(const Big& x, int bits) {
  if (x.limbs.empty()) return x;
  Big shifted;
  shifted.limbs.assign(static_cast<std::size_t>(bits / 32), 0);
  int part = bits % 32;
  std::uint32_t carry = 0;
  for (std::uint32_t limb : x.limbs) {
    shifted.limbs.push_back(part == 0 ? limb : (limb << part) | carry);
    carry = part == 0 ? 0 : limb >> (32 - part);
  }
  if (carry != 0) shifted.limbs.push_back(carry);
  return shifted;
}

int Compare(const Big& a, const Big& b) {
  if (a.limbs.size() != b.limbs.size()) return a.limbs.size() < b.limbs.size() ? -1 : 1;
  for (std::size_t i = a.limbs.size(); i-- > 0;) {
    if (a.limbs[i] != b.limbs[i]) return a.limbs[i] < b.limbs[i] ? -1 : 1;
  }
  return 0;
}

Big PowerOfTen(int n) {
  Big x = BigOf(1);
  for (; n >= 9; n -= 9) MultiplySmall(x, 1000000000u);
  for (; n > 0; --n) MultiplySmall(x, 10u);
  return x;
}

// A positive finite Extended as m * 2^e; denormals share the lsb of the smallest normal.
constexpr int SmallestLsb = 1 - 16383 - 63;
struct Grid {
  std::uint64_t m;
  int e;
};

Grid GridOf(Extended x) {
  ExtendedBits bits = BitsOf(x);
  int biased = bits.signAndExponent & 0x7FFF;
  return {bits.significand, (biased == 0 ? 1 : biased) - 16383 - 63};
}

// Sign of num/den - m * 2^e, all exact.
int CompareWith(const Big& num, const Big& den, unsigned __int128 m, int e) {
  Big right = Multiply(BigOf(m), den);
  return e >= 0 ? Compare(num, ShiftLeft(right, e)) : Compare(ShiftLeft(num, -e), right);
}

// How many Extended steps x lies from the Extended nearest to num/den (ties to even).
int StepsFromNearest(Extended x, const Big& num, const Big& den) {
  Grid y = GridOf(x);
  const std::uint64_t top = 1ULL << 63;
  for (int steps = 0; steps < 1000; ++steps) {
    unsigned __int128 m = y.m;
    int above = CompareWith(num, den, 2 * m + 1, y.e - 1);
    bool binadeBelow = y.m == top && y.e > SmallestLsb;
    int below = binadeBelow ? CompareWith(num, den, 4 * m - 1, y.e - 2)
                            : CompareWith(num, den, 2 * m - 1, y.e - 1);
    bool odd = (y.m & 1) != 0;
    if (above > 0 || (above == 0 && odd)) {
      y = y.m == ~0ULL ? Grid{top, y.e + 1} : Grid{y.m + 1, y.e};
    } else if (below < 0 || (below == 0 && odd)) {
      y = binadeBelow ? Grid{~0ULL, y.e - 1} : Grid{y.m - 1, y.e};
    } else {
      return steps;
    }
  }
  return 1000;
}

// --- Streams over temporary files. ---

struct FileFixture {
  test::TempDir dir;
  TextFile file;
  void OpenInput(const std::string& bytes) {
    dir.Write("in.txt", bytes);
    AssignName(file, dir.File("in.txt"));
    OpenForReading(file);
    ASSERT_EQ(PendingIoError, 0);
  }
  ~FileFixture() {
    if (file.mode != FileMode::Closed) CloseText(file);
    PendingIoError = 0;
  }
};

// --- The power table. ---

TEST(PowerTable, EachEntryIsTheNearestExtendedToItsPowerOfTen) {
  // Exact big-integer check: |10^n - m * 2^e| < 2^(e-1), with m normalised.
  for (int b = 0; b < PowerTableSize; ++b) {
    int n = 8 << b;
    SCOPED_TRACE("10^" + std::to_string(n) + " = " + HexOf(PowerTable[b]));
    Grid g = GridOf(PowerTable[b]);
    ASSERT_NE(g.m >> 63, 0u);
    Big power = PowerOfTen(n);
    // Compare 2*10^n with (2m-1)*2^e and (2m+1)*2^e: strictly inside means nearest, no tie.
    unsigned __int128 m = g.m;
    Big one = BigOf(1);
    EXPECT_GT(CompareWith(ShiftLeft(power, 1), one, 2 * m - 1, g.e), 0);
    EXPECT_LT(CompareWith(ShiftLeft(power, 1), one, 2 * m + 1, g.e), 0);
    if (b < 2) {
      EXPECT_EQ(CompareWith(power, one, m, g.e), 0) << "10^8 and 10^16 are exact";
    }
  }
}

// --- Reading. ---

struct ReadCase {
  const char* token;
  bool integerOk;
  std::int32_t integer;
  bool realOk;
  Extended real;
};

// Values exact in Extended, or the compiler's correctly rounded literal where one rounding is made.
const ReadCase ReadingTable[] = {
    {"+5", true, 5, true, 5.0L},
    {"-3", true, -3, true, -3.0L},
    {"$1F", true, 31, false, 0},
    {"$ff", true, 255, false, 0},
    {"-$10", true, -16, false, 0},
    {"$FFFFFFFF", true, -1, false, 0},
    {"$80000000", true, -2147483647 - 1, false, 0},
    {"2147483647", true, 2147483647, true, 2147483647.0L},
    {"-2147483648", true, -2147483647 - 1, true, -2147483648.0L},
    {"2147483648", false, 0, true, 2147483648.0L},
    {"$100000000", false, 0, false, 0},
    {"12.0", false, 0, true, 12.0L},
    {"1e3", false, 0, true, 1000.0L},
    {"0x10", false, 0, false, 0},
    {"5abc", false, 0, false, 0},
    {"+", false, 0, false, 0},
    {"-", false, 0, false, 0},
    {"$", false, 0, false, 0},
    {"1.5E3", false, 0, true, 1500.0L},
    {"1.5e+03", false, 0, true, 1500.0L},
    {".5", false, 0, true, 0.5L},
    {"5.", false, 0, true, 5.0L},
    {"+.5e-1", false, 0, true, 0.05L},
    {".", false, 0, true, 0.0L},
    {"1E", false, 0, false, 0},
    {"1e+", false, 0, false, 0},
    {"E5", false, 0, false, 0},
    {"1.5D3", false, 0, false, 0},
    {"1.2.3", false, 0, false, 0},
    {"INF", false, 0, false, 0},
    {"1e4999", false, 0, false, 0},
    {"2e4932", false, 0, false, 0},
    // The nearest denormal: round(10^-4940 * 2^16445) = 0x663278E62 in exact integers.
    {"1e-4940", false, 0, true, ExtendedOf(0x0000, 0x0000000663278E62ULL)},
    {"1.5,2.5", false, 0, false, 0},
    {"1,5", false, 0, false, 0},
    {"\xEF\xBB\xBF\x35", false, 0, false, 0},  // a byte-order mark before 5
};

std::string TokensOnLines() {
  std::string bytes;
  for (const ReadCase& c : ReadingTable) bytes += std::string(c.token) + "\r\n";
  return bytes;
}

TEST(ReadInteger, ReadingTable) {
  FileFixture f;
  f.OpenInput(TokensOnLines());
  for (const ReadCase& c : ReadingTable) {
    SCOPED_TRACE(c.token);
    std::int32_t value = ReadInteger(f.file);
    EXPECT_EQ(PendingIoError, c.integerOk ? 0 : 106);
    EXPECT_EQ(value, c.integerOk ? c.integer : 0);
    PendingIoError = 0;
    SkipLine(f.file);
  }
}

TEST(ReadReal, ReadingTable) {
  FileFixture f;
  f.OpenInput(TokensOnLines());
  for (const ReadCase& c : ReadingTable) {
    SCOPED_TRACE(c.token);
    Extended value = ReadReal(f.file);
    EXPECT_EQ(PendingIoError, c.realOk ? 0 : 106);
    EXPECT_EQ(HexOf(value), HexOf(c.realOk ? c.real : 0.0L));
    PendingIoError = 0;
    SkipLine(f.file);
  }
}

TEST(TextToInteger, SignsDigitsAndThirtyTwoBits) {
  struct Case {
    const char* text;
    bool ok;
    std::int32_t value;
  } cases[] = {
      {"-0", true, 0},
      {"00000000000000000000000000000012", true, 12},
      {"$000000000000FFFFFFFF", true, -1},    // leading zeros push no bit out
      {"-$80000000", true, -2147483647 - 1},  // negated modulo 2^32
      {"-$1", true, -1},
      {"$7fffffff", true, 2147483647},
      {"$1FFFFFFFF", false, 0},
      {"-2147483649", false, 0},
      {"4294967296", false, 0},
      {"99999999999999999999999999999999", false, 0},
      {"", false, 0},
      {"-$", false, 0},
      {"$-1", false, 0},
      {"--5", false, 0},
      {"+-5", false, 0},
      {"5-", false, 0},
      {"$G", false, 0},
      {"1 2", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::int32_t value = 12345;
    bool ok = TextToInteger(c.text, static_cast<int>(std::string(c.text).size()), &value);
    EXPECT_EQ(ok, c.ok);
    if (c.ok) {
      EXPECT_EQ(value, c.value);
    }
  }
}

TEST(TextToReal, GrammarAndRange) {
  struct Case {
    const char* text;
    bool ok;
    Extended value;
  } cases[] = {
      {"-0", true, -0.0L},       {"-.", true, -0.0L},         {".e5", true, 0.0L},
      {"1e$10", true, 1e16L},  // the exponent takes the hexadecimal integer form too
      {"1e-$1", true, 0.1L},     {"25e-1", true, 2.5L},       {"0e4998", true, 0.0L},
      {"1e-4998", true, 0.0L},                          // underflow to zero is no failure
      {"-1e-4998", true, -0.0L}, {"1e4998", false, 0},  // exponent accepted, the value overflows
      {"1e-4999", false, 0},     {"1e99999999999", false, 0}, {"", false, 0},
      {"e5", false, 0},          {"+e5", false, 0},           {"1e5.0", false, 0},
      {"1e5e5", false, 0},       {"1ee5", false, 0},          {"--1", false, 0},
      {"1.0e+", false, 0},       {"1e 5", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Extended value = 7.0L;
    bool ok = TextToReal(c.text, static_cast<int>(std::string(c.text).size()), &value);
    EXPECT_EQ(ok, c.ok);
    if (c.ok) {
      EXPECT_EQ(HexOf(value), HexOf(c.value));
    }
  }
}

TEST(TextToReal, ReplayedRoundings) {
  // From tests/number_text_replay.py: the same steps in exact rationals, rounded
  // to 64 bits after every product, quotient and sum.
  struct Case {
    const char* text;
    unsigned signAndExponent;
    unsigned long long significand;
  } cases[] = {
      {"1e36", 0x4076, 0xC097CE7BC90715B3ULL},
      {"1e4000", 0x73E6, 0xD1BA8323FE558C62ULL},
      {"1e-4000", 0x0C17, 0x9C3D73864F3805BFULL},
      {"1.18973149535723176e4932", 0x7FFE, 0xFFFFFFFFFFFFFFB2ULL},
      {"1.7976931348623157e308", 0x43FE, 0xFFFFFFFFFFFFF7ABULL},
      {"123456789012345678e-300", 0x3C53, 0x92DDA967F73342EEULL},
      {"1e-4940", 0x0000, 0x0000000663278E62ULL},   // a denormal
      {"4.e-2831", 0x1B44, 0xC4EEEDAB61F09F91ULL},  // two steps from the nearest Extended
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Extended value = 0;
    ASSERT_TRUE(TextToReal(c.text, static_cast<int>(std::string(c.text).size()), &value));
    EXPECT_EQ(HexOf(value), HexOf(ExtendedOf(c.signAndExponent, c.significand)));
  }
}

// What the algorithm guarantees for a mantissa of at most 18 digits: the digits
// accumulate exactly (below 2^64), and 10^0 ... 10^27 are exact products, so for
// |exponent - decimals| <= 27 the single final product or quotient is correctly
// rounded. Beyond that every rounded table entry, every rounded product of the
// power and the final operation each add at most 2^-64 relative error: the result
// lies within that many Extended steps of the nearest one, not within half a step.
int RoundingsOfScale(int k) {
  int a = k < 0 ? -k : k;
  if (a <= 27) return 0;
  int roundings = 1;  // the final product or quotient
  if (a > 4096) {
    roundings += 2;
    a -= 4096;
  }
  for (int rest = a / 8, bit = 0; rest != 0; rest >>= 1, ++bit) {
    if (rest & 1) roundings += bit >= 2 ? 2 : 1;
  }
  return roundings;
}

TEST(TextToReal, RandomDecimalsAgainstExactRationals) {
  std::mt19937_64 random(20240611);
  int worst = 0, correctlyRounded = 0, beyondOne = 0, cases = 400;
  for (int n = 0; n < cases; ++n) {
    int length = 1 + static_cast<int>(random() % 18);
    std::string digits;
    for (int i = 0; i < length; ++i) digits += static_cast<char>('0' + random() % 10);
    if (digits[0] == '0') digits[0] = '1';
    int point = static_cast<int>(random() % static_cast<unsigned>(length + 1));
    int decimals = length - point;
    // A third near the exact range, the rest across the whole normal range.
    int k = n % 3 == 0 ? static_cast<int>(random() % 55) - 27
                       : static_cast<int>(random() % 9801) - 4900;
    int exponent = k + decimals;
    std::string text = digits.substr(0, static_cast<std::size_t>(point)) + "." +
                       digits.substr(static_cast<std::size_t>(point)) + "e" +
                       std::to_string(exponent);
    SCOPED_TRACE(text);
    Extended value = 0;
    ASSERT_TRUE(TextToReal(text.data(), static_cast<int>(text.size()), &value));
    Big num = BigOf(std::stoull(digits)), den = BigOf(1);
    if (k >= 0)
      num = Multiply(num, PowerOfTen(k));
    else
      den = PowerOfTen(-k);
    int steps = StepsFromNearest(value, num, den);
    EXPECT_LE(steps, RoundingsOfScale(k)) << HexOf(value);
    if (steps > worst) worst = steps;
    if (steps == 0) ++correctlyRounded;
    if (steps > 1) ++beyondOne;
  }
  std::printf("      %d of %d correctly rounded, %d more than one step away, worst %d\n",
              correctlyRounded, cases, beyondOne, worst);
}

// The reading as it was first written, every digit an Extended step v * 10 + digit, then the
// scaling by the table: the model the integer steps of the fast form must match bit for bit.
Extended ModelScale(Extended v, int k) {
  static const Extended Small[8] = {1e0L, 1e1L, 1e2L, 1e3L, 1e4L, 1e5L, 1e6L, 1e7L};
  while (k > 4096) {
    v = v * PowerTable[PowerTableSize - 1];
    k -= 4096;
  }
  while (k < -4096) {
    v = v / PowerTable[PowerTableSize - 1];
    k += 4096;
  }
  if (k == 0) return v;
  int a = k < 0 ? -k : k;
  Extended p = Small[a % 8];
  int bit = 0;
  for (int rest = a / 8; rest != 0; rest >>= 1, ++bit)
    if (rest & 1) p = p * PowerTable[bit];
  return k > 0 ? v * p : v / p;
}

bool ModelTextToReal(const std::string& text, Extended* value) {
  MaskedConversion masked;
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  auto digit = [&](std::size_t k) { return k < text.size() && text[k] >= '0' && text[k] <= '9'; };
  if (!(digit(i) || (i < text.size() && text[i] == '.'))) return false;
  volatile Extended v = 0.0L;
  int decimals = 0;
  for (; digit(i); ++i) v = v * 10.0L + static_cast<Extended>(text[i] - '0');
  if (i < text.size() && text[i] == '.')
    for (++i; digit(i); ++i, ++decimals) v = v * 10.0L + static_cast<Extended>(text[i] - '0');
  std::int32_t exponent = 0;
  if (i < text.size() && (text[i] == 'E' || text[i] == 'e')) {
    if (!TextToInteger(text.data() + i + 1, static_cast<int>(text.size() - i - 1), &exponent))
      return false;
    if (exponent < -4998 || exponent > 4998) return false;
  } else if (i < text.size()) {
    return false;
  }
  volatile Extended r = ModelScale(v, exponent - decimals);
  if (negative) r = -r;
  if ((GetFloatFlags() & (FlagInvalid | FlagOverflow)) != 0) return false;
  *value = r;
  return true;
}

// Mantissas of 1 to 40 digits (19 and 20 digits cross 2^64, where the integer steps end),
// leading zeros, a point anywhere or none, exponents across the range and past it.
TEST(TextToReal, GivesTheBitsOfEveryDigitAnExtendedStep) {
  std::mt19937_64 random(31);
  for (int n = 0; n < 300000; ++n) {
    const int length = n % 4 == 0 ? 18 + static_cast<int>(random() % 4)
                                  : 1 + static_cast<int>(random() % 40);
    std::string text = n % 5 == 0 ? "-" : n % 7 == 0 ? "+" : "";
    std::string digits;
    for (int k = 0; k < length; ++k) digits += static_cast<char>('0' + random() % 10);
    if (n % 9 == 0) digits = "000" + digits;
    if (n % 3 != 0) digits.insert(random() % (digits.size() + 1), ".");
    text += digits;
    if (n % 2 == 0) text += "e" + std::to_string(static_cast<int>(random() % 10001) - 5000);
    SCOPED_TRACE(text);
    Extended ours = 0, model = 0;
    const bool read = TextToReal(text.data(), static_cast<int>(text.size()), &ours);
    ASSERT_EQ(read, ModelTextToReal(text, &model));
    if (read) {
      ASSERT_EQ(HexOf(ours), HexOf(model));
    }
  }
}

// Within the range where the reading rounds once (a mantissa below 2^64, 10^0 to 10^27),
// its value is strtold's, the correctly rounded one.
TEST(TextToReal, RoundsOnceAsStrtoldWhereItRoundsOnce) {
  std::mt19937_64 random(32);
  for (int n = 0; n < 100000; ++n) {
    std::string text = std::to_string(random() % 10000000000000000000ull);
    const int k = static_cast<int>(random() % 55) - 27;
    text += "e" + std::to_string(k);
    SCOPED_TRACE(text);
    Extended ours = 0;
    ASSERT_TRUE(TextToReal(text.data(), static_cast<int>(text.size()), &ours));
    ASSERT_EQ(HexOf(ours), HexOf(std::strtold(text.c_str(), nullptr)));
  }
}

// --- Token splitting and the end of the input. ---

// A number is never cut in two: a token up to the limit reads whole, one
// character more is an invalid number whatever it holds.
TEST(ReadInteger, TokenOfMoreThanThirtyTwoCharactersIsInvalid) {
  FileFixture f;
  f.OpenInput(std::string(31, '0') + "7\r\n" + std::string(32, '0') + "7\r\n5\r\n");
  EXPECT_EQ(ReadInteger(f.file), 7);
  SkipLine(f.file);
  EXPECT_EQ(PendingIoError, 0);
  EXPECT_EQ(ReadInteger(f.file), 0);
  EXPECT_EQ(PendingIoError, 106);
  EXPECT_EQ(PendingIoToken, std::string(32, '0') + "7");
  EXPECT_NE(PendingIoWords.find("line 2: \"" + std::string(32, '0') +
                                "...\" is longer than 32 characters"),
            std::string::npos)
      << PendingIoWords;
}

TEST(ReadReal, TokenOfMoreThanSixtyFourCharactersIsInvalid) {
  FileFixture f;
  f.OpenInput(std::string(62, '0') + "25 " + std::string(63, '0') + "25\r\n");
  EXPECT_EQ(HexOf(ReadReal(f.file)), HexOf(25.0L));
  EXPECT_EQ(PendingIoError, 0);
  EXPECT_EQ(HexOf(ReadReal(f.file)), HexOf(0.0L));
  EXPECT_EQ(PendingIoError, 106);
  EXPECT_EQ(PendingIoToken.size(), 65u);
}

TEST(ReadInteger, TokenStraddlesTwoBufferFills) {
  FileFixture f;
  f.OpenInput(std::string(126, ' ') + "1234 56");
  EXPECT_EQ(ReadInteger(f.file), 1234);
  EXPECT_EQ(ReadInteger(f.file), 56);
  EXPECT_EQ(PendingIoError, 0);
}

TEST(ReadInteger, SkipsBlanksTabsAndEmptyLines) {
  FileFixture f;
  f.OpenInput("\r\n\r\n \t\r\n\t 42 \x01 -7\r\n");
  EXPECT_EQ(ReadInteger(f.file), 42);
  EXPECT_EQ(ReadInteger(f.file), -7);
  EXPECT_EQ(PendingIoError, 0);
}

TEST(ReadInteger, EndOfFileMarkIsNeverConsumed) {
  FileFixture f;
  f.OpenInput(
      "12\x1a"
      "34\r\n");
  EXPECT_EQ(ReadInteger(f.file), 12);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(ReadInteger(f.file), 0);
    SkipLine(f.file);
    EXPECT_EQ(HexOf(ReadReal(f.file)), HexOf(0.0L));
  }
  EXPECT_EQ(f.file.buffer[f.file.position], 26);
  EXPECT_EQ(PendingIoError, 0);
}

TEST(ReadReal, EndOfInputReadsZeroWithoutFailure) {
  FileFixture f;
  f.OpenInput("7.5  ");
  EXPECT_EQ(HexOf(ReadReal(f.file)), HexOf(7.5L));
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(HexOf(ReadReal(f.file)), HexOf(0.0L));
    EXPECT_EQ(ReadInteger(f.file), 0);
  }
  EXPECT_EQ(PendingIoError, 0);
}

TEST(ReadReal, FailedTokenIsConsumedAndNothingAfterIt) {
  FileFixture f;
  f.OpenInput("1.5,2.5 8\r\n");
  EXPECT_EQ(HexOf(ReadReal(f.file)), HexOf(0.0L));
  EXPECT_EQ(PendingIoError, 106);
  EXPECT_EQ(f.file.position, 7);
  // While a failure is pending the reader consumes nothing.
  EXPECT_EQ(HexOf(ReadReal(f.file)), HexOf(0.0L));
  EXPECT_EQ(f.file.position, 7);
  PendingIoError = 0;
  EXPECT_EQ(HexOf(ReadReal(f.file)), HexOf(8.0L));
}

// --- Writing. ---

TEST(WriteReal, WritingTableInWidthEightWithFourDecimals) {
  struct Case {
    const char* read;
    std::string written;
  } cases[] = {
      {"0.5", "  0.5000"},
      {"3.14159265358979", "  3.1416"},
      {"100", "100.0000"},
      {"123456.789", "123456.7890"},
      {"0.12345", "  0.1235"},
      {"-0.12345", " -0.1235"},
      {"0.00015", "  0.0002"},
      {"0.00005", "  0.0001"},
      {"0.000049999", "  0.0000"},
      {"2.5e-5", "  0.0000"},
      {"-0.00001", " -0.0000"},
      {"0", "  0.0000"},
      {"-0", " -0.0000"},
      {"0.99995", "  1.0000"},
      {"9.99996", " 10.0000"},
      {"1e35", "1" + std::string(35, '0') + ".0000"},
      {"1e36", " 1.00000000000000000E+0036"},
  };
  FileFixture f;
  std::string input;
  for (const Case& c : cases) input += std::string(c.read) + "\r\n";
  f.OpenInput(input);
  TextFile out;
  AssignName(out, f.dir.File("out.txt"));
  OpenForWriting(out);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    Extended value = ReadReal(f.file);
    SkipLine(f.file);
    WriteReal(out, value, 8, 4);
    WriteLineEnd(out);
  }
  CloseText(out);
  ASSERT_EQ(PendingIoError, 0);
  std::string written = f.dir.Read("out.txt");
  std::size_t at = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.read);
    std::size_t end = written.find("\r\n", at);
    ASSERT_NE(end, std::string::npos);
    EXPECT_EQ(written.substr(at, end - at), c.written);
    at = end + 2;
  }
  EXPECT_EQ(at, written.size());
}

TEST(WriteReal, NotANumberAndInfinityFillTheirField) {
  test::TempDir dir;
  TextFile out;
  AssignName(out, dir.File("out.txt"));
  OpenForWriting(out);
  WriteReal(out, __builtin_nanl(""), 8, 4);
  WriteReal(out, -__builtin_infl(), 8, 4);
  WriteReal(out, 0.5L, 0, 4);
  WriteReal(out, 0.5L, -3, 4);
  CloseText(out);
  EXPECT_EQ(PendingIoError, 0);
  EXPECT_EQ(dir.Read("out.txt"), "     NAN    -INF0.50000.5000");
}

TEST(RealToText, SpecialValuesAndTinyMagnitudes) {
  struct Case {
    const char* name;
    Extended value;
    std::int16_t decimals;
    const char* text;
  } cases[] = {
      {"infinity", __builtin_infl(), 4, "INF"},
      {"minus infinity", -__builtin_infl(), -18, "-INF"},
      {"quiet NaN", __builtin_nanl(""), 4, "NAN"},
      {"negative NaN", -__builtin_nanl(""), 4, "NAN"},
      {"signalling NaN", ExtendedOf(0x7FFF, 0x8000000000000001ULL), 4, "NAN"},
      {"denormal", ExtendedOf(0x0000, 0x0000000663278E62ULL), 4, "0.0000"},
      {"negative denormal", ExtendedOf(0x8000, 1), 4, "-0.0000"},
      {"denormal, exponent form", ExtendedOf(0x0000, 1), -3, " 0.00E+0000"},
      {"zero, exponent form", 0.0L, -3, " 0.00E+0000"},
      {"negative zero, exponent form", -0.0L, -3, "-0.00E+0000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RealToText(c.value, c.decimals), c.text);
  }
}

TEST(RealToText, DigitStringRoundsHalfUp) {
  // Hand-derived: these values and their scalings by 10^(17-E) are exact, so the
  // 18-digit string is the decimal expansion itself.
  struct Case {
    Extended value;
    std::int16_t decimals;
    const char* text;
  } cases[] = {
      {2.5L, 0, "3"},  // half up on the digits, not ties to even
      {-2.5L, 0, "-3"},
      {0.125L, 2, "0.13"},
      {0.5L, 25, "0.500000000000000000"},  // decimals clamp to 18
      {123456789.0L, -18, " 1.23456789000000000E+0008"},
      {123456789.0L, -5, " 1.2346E+0008"},
      {123456789.0L, -1, " 1E+0008"},
      {999999.0L, -3, " 1.00E+0006"},  // the carry passes the first digit
      {999999.0L, 2, "999999.00"},
      {-0.5L, -1, "-5E-0001"},
      {0.5L, -25, " 5.00000000000000000E-0001"},
      {1099511627776.0L, 4, "1099511627776.0000"},  // 2^40
      {0.0009765625L, 10, "0.0009765625"},          // 2^-10
      {0.0009765625L, 3, "0.001"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(HexOf(c.value) + " decimals " + std::to_string(c.decimals));
    EXPECT_EQ(RealToText(c.value, c.decimals), c.text);
  }
}

TEST(RealToText, ReplayedExtremes) {
  // From tests/number_text_replay.py, which replays the digit steps in exact rationals.
  struct Case {
    unsigned signAndExponent;
    unsigned long long significand;
    std::int16_t decimals;
    const char* text;
  } cases[] = {
      {0x7FFE, 0xFFFFFFFFFFFFFFFFULL, -18, " 1.18973149535723176E+4932"},
      {0x7FFE, 0xFFFFFFFFFFFFFFFFULL, 4, " 1.18973149535723176E+4932"},
      {0x0001, 0x8000000000000000ULL, -18, " 3.36210314311209351E-4932"},
      {0x8001, 0x8000000000000000ULL, 4, "-0.0000"},
      // 2^-681: E is one above the decimal exponent, so the string starts with a 0.
      {0x3D56, 0x8000000000000000ULL, -18, " 0.99671949510975675E-0205"},
      {0x3D56, 0x8000000000000000ULL, -3, " 1.00E-0205"},
      {0xBD56, 0x8000000000000000ULL, -1, "-1E-0205"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(RealToText(ExtendedOf(c.signAndExponent, c.significand), c.decimals), c.text);
  }
}

TEST(RealToText, LongestFixedFormHasFiftySixCharacters) {
  // 2^119 = 664613997892457936451903530140172288, E = 35; its scaling by 10^-18
  // rounds to ...936.4375 in the last binade below 2^60, so the string is its
  // first 18 digits, and the positions past it are written as zeros.
  Extended x = -0x1p119L;
  std::string text = RealToText(x, 18);
  EXPECT_EQ(text, "-664613997892457936" + std::string(18, '0') + "." + std::string(18, '0'));
  EXPECT_EQ(text.size(), 56u);
  EXPECT_EQ(RealToText(x, 4), "-664613997892457936" + std::string(18, '0') + ".0000");
}

// --- The caller's floating-point setting. ---

TEST(TextToReal, RunsInItsOwnSettingAndGivesTheCallersBack) {
  // Round up and 53-bit precision would both change the last bits of 1/10.
  const std::uint16_t callers[] = {0x0B7F, 0x027F, FloatControlMasked};
  const std::uint16_t before = GetFloatControl();
  for (std::uint16_t caller : callers) {
    SCOPED_TRACE(caller);
    SetFloatControl(caller);
    Extended tenth = 0, huge = 0;
    bool ok = TextToReal("0.1", 3, &tenth);
    bool overflowed = !TextToReal("2e4932", 6, &huge);
    std::string text = RealToText(tenth, 4);
    std::uint16_t after = GetFloatControl();
    std::uint16_t flags = GetFloatFlags();
    SetFloatControl(before);
    EXPECT_TRUE(ok);
    EXPECT_TRUE(overflowed);
    EXPECT_EQ(text, "0.1000");
    EXPECT_EQ(HexOf(tenth), HexOf(0.1L));
    EXPECT_EQ(after, caller);
    EXPECT_EQ(flags, 0);
  }
}

TEST(TextToRealDeathTest, OverflowingTokenLeavesNothingToTrapUnderFloatControl) {
  EXPECT_EXIT(
      {
        std::signal(SIGFPE, SIG_DFL);
        SetFloatControl(FloatControl);
        Extended value = 0;
        bool failed = !TextToReal("2e4932", 6, &value);
        std::string text = RealToText(ExtendedOf(0x7FFE, ~0ULL), 4);
        bool intact = GetFloatControl() == FloatControl && GetFloatFlags() == 0;
        volatile Extended three = 3.0L;
        volatile Extended nine = three * three;  // traps here if an unmasked flag were pending
        std::_Exit(failed && intact && nine == 9.0L ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(TextToRealDeathTest, PendingOverflowWouldTrapAtTheNextOperation) {
  // The check above can see a trap: an overflow flag left under FloatControl fires.
  EXPECT_EXIT(
      {
        std::signal(SIGFPE, SIG_DFL);
        SetFloatControl(FloatControlMasked);
        volatile Extended big = PowerTable[PowerTableSize - 1];
        volatile Extended inf = big * big;
        (void)inf;
        std::uint16_t trapping = FloatControl;
        asm volatile("fldcw %0" : : "m"(trapping));
        volatile Extended three = 3.0L;
        volatile Extended nine = three * three;
        (void)nine;
        std::_Exit(0);
      },
      ::testing::KilledBySignal(SIGFPE), "");
}

}  // namespace
}  // namespace procrustes
