// The results file's rounding to 4 decimals, step for step as the main program's number text
// does it in 80-bit arithmetic; figure_text_test holds the two to the same text.
#include "plot/figure_text.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace procrustes::plot {
namespace {

static_assert(sizeof(long double) >= 10 && __LDBL_MANT_DIG__ == 64,
              "the results file's rounding is made in the x87 80-bit format");

// Entry b is the 80-bit value nearest to 10^(8 * 2^b), as in the main program's table.
constexpr long double PowerTable[] = {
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
constexpr long double SmallPowers[8] = {1e0L, 1e1L, 1e2L, 1e3L, 1e4L, 1e5L, 1e6L, 1e7L};
constexpr int DigitCount = 18;
constexpr int Decimals = 4;

// v · 10^k with the powers built in the same order as the main program builds them, since the
// last bits of the product decide the digits at a tie.
long double Scale(long double v, int k) {
  // The least normal values need more than the table's largest power.
  constexpr int LargestTablePower = 4096;
  while (k > LargestTablePower) {
    v = v * PowerTable[9];
    k -= LargestTablePower;
  }
  if (k == 0) return v;
  const int a = k < 0 ? -k : k;
  long double p = SmallPowers[a % 8];
  int bit = 0;
  for (int rest = a / 8; rest != 0; rest >>= 1, ++bit)
    if (rest & 1) p = p * PowerTable[bit];
  return k > 0 ? v * p : v / p;
}

// The biased exponent of the 80-bit format, with its sign bit.
unsigned SignAndExponent(long double x) {
  std::uint16_t word = 0;
  std::memcpy(&word, reinterpret_cast<const unsigned char*>(&x) + 8, sizeof word);
  return word;
}

// The 18 digits of |x| (normal) and its decimal exponent.
void DigitString(long double x, char digits[DigitCount], int& exponent) {
  const int e2 = static_cast<int>(SignAndExponent(x) & 0x7FFF) - 16383;
  // 19728 / 65536 lies just below log10 2; the shift of the signed product is a floor.
  exponent = static_cast<std::int32_t>(e2 * 19728) >> 16;
  // nearbyintl rounds as frndint does under the default control word: to nearest, ties to even.
  long double v = std::nearbyintl(Scale(std::fabs(x), 17 - exponent));
  if (v >= 1e18L) {
    v = v / 10.0L;
    ++exponent;
  }
  std::int64_t n = static_cast<std::int64_t>(std::nearbyintl(v));
  for (int i = DigitCount - 1; i >= 0; --i, n /= 10) digits[i] = static_cast<char>('0' + n % 10);
}

}  // namespace

std::string ResultsFileFigure(long double value) {
  const unsigned word = SignAndExponent(value);
  char digits[DigitCount];
  int length = 0, exponent = 0;
  // Zeros and denormals keep no digits: only their sign shows.
  if ((word & 0x7FFF) != 0) {
    DigitString(value, digits, exponent);
    length = DigitCount;
    // Half up on the decimal string, not on the binary value.
    const int keep = Decimals + exponent + 1;
    if (keep < 0) {
      length = 0;
    } else if (keep < DigitCount) {
      length = keep;
      if (digits[keep] >= '5') {
        int i = keep - 1;
        while (i >= 0 && digits[i] == '9') digits[i--] = '0';
        if (i >= 0) {
          ++digits[i];
        } else {
          digits[0] = '1';
          length = 1;
          ++exponent;
        }
      }
    }
  }
  int next = 0;
  auto take = [&] { return next < length ? digits[next++] : (++next, '0'); };
  std::string text = (word & 0x8000) != 0 ? "-" : "";
  if (exponent < 0) {
    text += '0';
  } else {
    for (int k = 0; k <= exponent; ++k) text += take();
  }
  text += '.';
  int written = 0;
  if (exponent < 0) {
    written = -exponent - 1 < Decimals ? -exponent - 1 : Decimals;
    text.append(static_cast<std::size_t>(written), '0');
  }
  for (; written < Decimals; ++written) text += take();
  return text;
}

}  // namespace procrustes::plot
