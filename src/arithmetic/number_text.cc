// Integer and real tokens to values, powers of ten, and the 18-digit text of a real.
#include "arithmetic/number_text.h"

#include <cstdint>

#include "arithmetic/float_control.h"
#include "arithmetic/x87.h"

namespace procrustes {

// Significand times a power of two, each the 64-bit significand of 10^n rounded
// to nearest from the exact integer (Python big integers); 10^8 and 10^16 are exact.
const Extended PowerTable[PowerTableSize] = {
    0xBEBC200000000000p-37L,     // 10^8
    0x8E1BC9BF04000000p-10L,     // 10^16
    0x9DC5ADA82B70B59Ep+43L,     // 10^32
    0xC2781F49FFCFA6D5p+149L,    // 10^64
    0x93BA47C980E98CE0p+362L,    // 10^128
    0xAA7EEBFB9DF9DE8Ep+787L,    // 10^256
    0xE319A0AEA60E91C7p+1637L,   // 10^512
    0xC976758681750C17p+3338L,   // 10^1024
    0x9E8B3B5DC53D5DE5p+6740L,   // 10^2048
    0xC46052028A20979Bp+13543L,  // 10^4096
};

namespace {

constexpr Extended SmallPowers[8] = {1e0L, 1e1L, 1e2L, 1e3L, 1e4L, 1e5L, 1e6L, 1e7L};
constexpr Extended TenTo18 = 1e18L;
constexpr int LargestTablePower = 4096;
constexpr int DigitCount = 18;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool ParseInteger(const char* text, int count, std::int32_t* value) {
  int i = 0;
  bool negative = false;
  if (i < count && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  if (i >= count) return false;
  if (text[i] == '$') {
    ++i;
    if (i >= count) return false;
    std::uint32_t m = 0;
    for (; i < count; ++i) {
      int digit = HexDigitValue(text[i]);
      if (digit < 0 || (m >> 28) != 0) return false;
      m = (m << 4) | static_cast<std::uint32_t>(digit);
    }
    if (negative) m = 0u - m;
    *value = static_cast<std::int32_t>(m);
    return true;
  }
  // The magnitude of -2147483648 is the largest accepted.
  const std::int64_t limit = negative ? 2147483648LL : 2147483647LL;
  std::int64_t m = 0;
  for (; i < count; ++i) {
    if (!IsDigit(text[i])) return false;
    m = 10 * m + (text[i] - '0');
    if (m > limit) return false;
  }
  *value = static_cast<std::int32_t>(negative ? -m : m);
  return true;
}

// Scaling without a masked region of its own: a nested region would clear the
// flags that TextToReal reads.
Extended Scale(Extended v, int k) {
  // Callers stay within a single step; the loop only keeps larger powers inside the table.
  while (k > LargestTablePower) {
    v = v * PowerTable[PowerTableSize - 1];
    k -= LargestTablePower;
  }
  while (k < -LargestTablePower) {
    v = v / PowerTable[PowerTableSize - 1];
    k += LargestTablePower;
  }
  if (k == 0) return v;
  int a = k < 0 ? -k : k;
  Extended p = SmallPowers[a % 8];
  int bit = 0;
  for (int rest = a / 8; rest != 0; rest >>= 1, ++bit) {
    if (rest & 1) p = p * PowerTable[bit];
  }
  return k > 0 ? v * p : v / p;
}

// The 18 digits of |x| (biased exponent neither 0 nor 32767) and its decimal exponent.
void DigitString(Extended x, char digits[DigitCount], int* exponent) {
  int e2 = (BitsOf(x).signAndExponent & 0x7FFF) - 16383;
  // 19728 / 65536 lies just below log10 2; the shift of the signed product is a floor.
  int decimalExponent = static_cast<std::int32_t>(e2 * 19728) >> 16;
  Extended v = Scale(__builtin_fabsl(x), 17 - decimalExponent);
  v = RoundToInteger(v);
  if (v >= TenTo18) {
    v = v / 10.0L;
    ++decimalExponent;
  }
  std::int64_t n = StoreInteger(RoundToInteger(v));
  // The low 18 decimal digits, in two independent chains of nine.
  std::int64_t high = n / 1000000000, low = n % 1000000000;
  for (int i = DigitCount / 2 - 1; i >= 0; --i) {
    digits[i] = static_cast<char>('0' + high % 10);
    digits[DigitCount / 2 + i] = static_cast<char>('0' + low % 10);
    high /= 10;
    low /= 10;
  }
  *exponent = decimalExponent;
}

// Half up on the decimal string, not on the binary value: keeps `keep` digits.
void RoundDigits(char digits[DigitCount], int keep, int* length, int* exponent) {
  if (keep < 0) {
    *length = 0;
    return;
  }
  if (keep >= DigitCount) return;
  bool up = digits[keep] >= '5';
  *length = keep;
  if (!up) return;
  int i = keep - 1;
  while (i >= 0 && digits[i] == '9') digits[i--] = '0';
  if (i >= 0) {
    ++digits[i];
  } else {
    digits[0] = '1';
    *length = 1;
    ++*exponent;
  }
}

}  // namespace

bool TextToInteger(const char* text, int count, std::int32_t* value) {
  MaskedConversion masked;
  return ParseInteger(text, count, value);
}

bool HasIntegerForm(const char* text, int count) {
  int i = 0;
  if (i < count && (text[i] == '+' || text[i] == '-')) ++i;
  bool hex = i < count && text[i] == '$';
  if (hex) ++i;
  if (i >= count) return false;
  for (; i < count; ++i)
    if (hex ? HexDigitValue(text[i]) < 0 : !IsDigit(text[i])) return false;
  return true;
}

bool TextToReal(const char* text, int count, Extended* value) {
  MaskedConversion masked;
  int i = 0;
  bool negative = false;
  if (i < count && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  if (i >= count || !(IsDigit(text[i]) || text[i] == '.')) return false;
  // v = v * 10 + digit in Extended, each step exact while v stays below 2^64: an integer
  // takes those steps, and Extended the rest, rounded at each step as before.
  std::uint64_t exact = 0;
  bool small = true;
  Extended v = 0.0L;
  auto take = [&](char c) {
    const auto digit = static_cast<unsigned>(c - '0');
    if (small && exact <= (UINT64_MAX - 9) / 10) {
      exact = exact * 10 + digit;
      return;
    }
    if (small) {
      v = static_cast<Extended>(exact);
      Pin(v);
      small = false;
    }
    v = v * 10.0L + static_cast<Extended>(digit);
  };
  int decimals = 0;
  for (; i < count && IsDigit(text[i]); ++i) take(text[i]);
  if (i < count && text[i] == '.') {
    for (++i; i < count && IsDigit(text[i]); ++i, ++decimals) take(text[i]);
  }
  if (small) v = static_cast<Extended>(exact);
  std::int32_t exponent = 0;
  if (i < count && (text[i] == 'E' || text[i] == 'e')) {
    if (!ParseInteger(text + i + 1, count - i - 1, &exponent)) return false;
    if (exponent < -4998 || exponent > 4998) return false;
  } else if (i < count) {
    return false;
  }
  v = Scale(v, exponent - decimals);
  if (negative) v = -v;
  Pin(v);
  if ((GetFloatFlags() & (FlagInvalid | FlagOverflow)) != 0) return false;
  *value = v;
  return true;
}

std::string RealToText(Extended value, std::int16_t decimals) {
  MaskedConversion masked;
  Pin(value);
  int d = decimals < -DigitCount ? -DigitCount : decimals > DigitCount ? DigitCount : decimals;
  ExtendedBits bits = BitsOf(value);
  bool negative = (bits.signAndExponent & 0x8000) != 0;
  int biased = bits.signAndExponent & 0x7FFF;
  if (biased == 0x7FFF) {
    if (bits.significand != 0x8000000000000000ULL) return "NAN";
    return negative ? "-INF" : "INF";
  }

  char digits[DigitCount];
  int length = 0;
  int exponent = 0;
  // Zeros and denormals keep an empty string: only their sign shows.
  if (biased != 0) {
    DigitString(value, digits, &exponent);
    length = DigitCount;
    // A fixed form of 36 or more integer digits would pass 56 characters.
    if (d >= 0 && exponent >= 36) d = -DigitCount;
    RoundDigits(digits, d >= 0 ? d + exponent + 1 : -d, &length, &exponent);
  }
  int next = 0;
  auto take = [&]() { return next < length ? digits[next++] : (++next, '0'); };

  // At most 56 characters; built in place and copied out once.
  char text[64];
  int size = 0;
  if (d >= 0) {
    if (negative) text[size++] = '-';
    if (exponent < 0) {
      text[size++] = '0';
    } else {
      for (int k = 0; k <= exponent; ++k) text[size++] = take();
    }
    if (d > 0) {
      text[size++] = '.';
      int written = 0;
      if (exponent < 0) {
        written = -exponent - 1 < d ? -exponent - 1 : d;
        for (int k = 0; k < written; ++k) text[size++] = '0';
      }
      for (; written < d; ++written) text[size++] = take();
    }
    return std::string(text, static_cast<std::size_t>(size));
  }
  text[size++] = negative ? '-' : ' ';
  text[size++] = take();
  if (-d > 1) {
    text[size++] = '.';
    for (int k = 1; k < -d; ++k) text[size++] = take();
  }
  text[size++] = 'E';
  text[size++] = exponent < 0 ? '-' : '+';
  int magnitude = exponent < 0 ? -exponent : exponent;
  for (int place = 1000; place > 0; place /= 10)
    text[size++] = static_cast<char>('0' + magnitude / place % 10);
  return std::string(text, static_cast<std::size_t>(size));
}

}  // namespace procrustes
