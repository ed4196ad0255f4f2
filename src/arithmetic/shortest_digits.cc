// Shortest round-trip digits of an Extended from exact integers: the value, the two half-gaps
// to its neighbours and the unit of the first digit, all at one scale, and at each digit count
// whether the decimal rounded there reads back to x.
#include "arithmetic/shortest_digits.h"

#include <cstdint>
#include <memory>

namespace procrustes {
namespace {

using U128 = unsigned __int128;

constexpr std::uint64_t TenTo19 = 10000000000000000000ULL;

std::uint64_t SmallPowerOfTen(int e) {
  std::uint64_t p = 1;
  while (e-- > 0) p *= 10;
  return p;
}

struct PowersOfTen128 {
  U128 p[39];
  constexpr PowersOfTen128() : p() {
    p[0] = 1;
    for (int e = 1; e < 39; ++e) p[e] = p[e - 1] * 10;
  }
};
constexpr PowersOfTen128 TenTo128;

// 10^e for 0 <= e <= 38.
U128 PowerOfTen128(int e) { return TenTo128.p[e]; }

// --- 128-bit numbers, where the value, the half-gaps and ten units fit.

int Compare(U128 a, U128 b) { return (a > b) - (a < b); }
void TimesTen(U128& a) { a = (a << 3) + (a << 1); }

// --- Numbers of any size up to 2^16600: 64-bit words, lowest first, no zero word on top.

constexpr int BigWords = 262;

struct Big {
  int size = 0;
  std::uint64_t* w = nullptr;
};

void Assign(Big& a, std::uint64_t v) {
  a.w[0] = v;
  a.size = v != 0 ? 1 : 0;
}

void Copy(Big& to, const Big& from) {
  for (int i = 0; i < from.size; ++i) to.w[i] = from.w[i];
  to.size = from.size;
}

void MultiplySmall(Big& a, std::uint64_t f) {
  std::uint64_t carry = 0;
  for (int i = 0; i < a.size; ++i) {
    U128 t = static_cast<U128>(a.w[i]) * f + carry;
    a.w[i] = static_cast<std::uint64_t>(t);
    carry = static_cast<std::uint64_t>(t >> 64);
  }
  if (carry != 0) a.w[a.size++] = carry;
}

void MultiplyPowerOfTen(Big& a, int e) {
  for (; e >= 19; e -= 19) MultiplySmall(a, TenTo19);
  if (e > 0) MultiplySmall(a, SmallPowerOfTen(e));
}

void ShiftLeft(Big& a, int bits) {
  if (a.size == 0 || bits == 0) return;
  const int words = bits / 64, rest = bits % 64;
  int top = a.size + words;
  a.w[top] = 0;
  for (int i = a.size - 1; i >= 0; --i) {
    const std::uint64_t v = a.w[i];
    if (rest != 0) {
      a.w[i + words + 1] |= v >> (64 - rest);
      a.w[i + words] = v << rest;
    } else {
      a.w[i + words] = v;
    }
  }
  for (int i = 0; i < words; ++i) a.w[i] = 0;
  a.size = top + 1;
  while (a.size > 0 && a.w[a.size - 1] == 0) --a.size;
}

int Compare(const Big& a, const Big& b) {
  if (a.size != b.size) return a.size > b.size ? 1 : -1;
  for (int i = a.size - 1; i >= 0; --i)
    if (a.w[i] != b.w[i]) return a.w[i] > b.w[i] ? 1 : -1;
  return 0;
}

bool AtLeast(const Big& a, const Big& b) { return Compare(a, b) >= 0; }

// a - b for a >= b.
void Subtract(Big& a, const Big& b) {
  std::uint64_t borrow = 0;
  for (int i = 0; i < a.size; ++i) {
    const std::uint64_t x = a.w[i], y = i < b.size ? b.w[i] : 0;
    const std::uint64_t d = x - y - borrow;
    borrow = (x < y || (x == y && borrow != 0)) ? 1 : 0;
    a.w[i] = d;
  }
  while (a.size > 0 && a.w[a.size - 1] == 0) --a.size;
}

int CompareTwice(const Big& r, const Big& s, Big& scratch) {
  Copy(scratch, r);
  ShiftLeft(scratch, 1);
  return Compare(scratch, s);
}

int CompareGap(const Big& s, const Big& r, const Big& h, Big& scratch) {
  Copy(scratch, s);
  Subtract(scratch, r);
  return Compare(scratch, h);
}

void TimesTen(Big& a) { MultiplySmall(a, 10); }

// What the setting up gives the digit loop: n / s = x / 10^exponent in [1, 10), and the
// half-gaps below and above x at the same scale.
template <class T>
struct Scaled {
  T n, s, low, high;
};

// The next digit of n / s (below 10) by subtracting 8 s, 4 s, 2 s and s where they fit,
// n keeping the rest.
template <class T>
int TakeDigit(T& n, const T& s, const T (&multiple)[3]) {
  int d = 0;
  if (AtLeast(n, multiple[2])) {
    Subtract(n, multiple[2]);
    d = 8;
  }
  if (AtLeast(n, multiple[1])) {
    Subtract(n, multiple[1]);
    d += 4;
  }
  if (AtLeast(n, multiple[0])) {
    Subtract(n, multiple[0]);
    d += 2;
  }
  if (AtLeast(n, s)) {
    Subtract(n, s);
    d += 1;
  }
  return d;
}

// The same without branches, whose outcome is a coin toss a digit.
int TakeDigit(U128& n, const U128& s, const U128 (&multiple)[3]) {
  int d = 0;
  const U128* steps[] = {&multiple[2], &multiple[1], &multiple[0], &s};
  for (int i = 0; i < 4; ++i) {
    const U128 rest = n - *steps[i];
    const bool fits = n >= *steps[i];
    const U128 keep = -static_cast<U128>(fits);
    n = (rest & keep) | (n & ~keep);
    d = 2 * d + static_cast<int>(fits);
  }
  return d;
}

// d1 d2 ... of n / s, each from take(n), up to the first count whose rounded decimal lies
// within the half-gaps (inclusive: the gap's end reads back to x too). Returns the count;
// *up: the decimal is the digits so far plus one unit of the last.
template <class T, class Take>
int GenerateDigits(Scaled<T>& v, const Take& take, T& scratch, bool inclusive, char* digits,
                   bool* up) {
  for (int k = 1;; ++k) {
    const int d = take(v.n);
    digits[k - 1] = static_cast<char>('0' + d);
    // The rest n / s of a unit of this digit: to nearest, a tie to the even digit, as a
    // correctly rounding printf gives the decimal of k digits.
    const int half = CompareTwice(v.n, v.s, scratch);
    *up = half > 0 || (half == 0 && (d & 1) != 0);
    const int c = *up ? CompareGap(v.s, v.n, v.high, scratch) : Compare(v.n, v.low);
    if (c < 0 || (c == 0 && inclusive) || k == MostShortestDigits) return k;
    TimesTen(v.n);
    TimesTen(v.low);
    TimesTen(v.high);
  }
}

// The 128-bit numbers' way: all 21 digits first, then the counts that can be shortest. At
// count k, with D the integer of digits k + 1 .. 21 and R the rest after the 21st, the rest
// after digit k is (D s + R) / 10^(21 - k) units of it, and the half-gaps of the 21st digit
// are below 54.3 s (2^-64 of x against 10^-21 of it): so only a D within 60 of 0 or of
// 10^(21 - k) can round into the gaps, and no count below the first D that is neither can.
int ShortestOfAll(const Scaled<U128>& v, const char* digits, bool inclusive, bool* up) {
  const U128 low = v.low * PowerOfTen128(20), high = v.high * PowerOfTen128(20), r = v.n;
  auto fits = [inclusive](int c) { return c < 0 || (c == 0 && inclusive); };
  auto odd = [digits](int k) { return ((digits[k - 1] - '0') & 1) != 0; };
  // The 21st digit: its rest r / s of a unit.
  int shortest = MostShortestDigits;
  {
    const int half = Compare(r << 1, v.s);
    *up = half > 0 || (half == 0 && odd(MostShortestDigits));
  }
  U128 d = 0, power = 1;  // D and 10^(21 - k)
  for (int k = MostShortestDigits - 1; k >= 1; --k) {
    d += static_cast<U128>(digits[k] - '0') * power;
    power *= 10;
    const bool nearZero = d <= 60, nearUnit = power - d <= 60;
    if (!nearZero && !nearUnit) break;
    bool roundUp = nearUnit;
    if (power <= 100) {
      // Both ends are near: the rest against half a unit, exactly.
      const int half = Compare(d * v.s + r, (power / 2) * v.s);
      roundUp = half > 0 || (half == 0 && odd(k));
    }
    const int c = roundUp ? Compare((power - d) * v.s - r, high) : Compare(d * v.s + r, low);
    if (fits(c)) {
      shortest = k;
      *up = roundUp;
    }
  }
  return shortest;
}

// floor(e2 log10 2), for the binary exponents of Extended; 2^64 log10 2 rounded down.
int DecimalExponentEstimate(int e2) {
  return static_cast<int>((static_cast<__int128>(e2) * 0x4D104D427DE7FBCCLL) >> 64);
}

// U128 holds every number of the loop for these binary exponents (ten units and 54 half-gaps
// at the last digit, with the factor 4 of a power of two).
bool FitsIn128(int q) { return q >= -116 && q <= 50; }

struct Significand {
  std::uint64_t m;
  int q;             // x = m 2^q
  int estimate;      // the decimal exponent, or one less
  bool narrow;       // a power of two with a closer neighbour below
};

// Any exponent estimate of the 128-bit range: s = f 2^-q 10^e, the digits by subtraction.
int Generate128Scaled(const Significand& x, int e, char* digits, bool* up, int* exponent) {
  const std::uint64_t f = x.narrow ? 4 : 2;
  Scaled<U128> v;
  if (x.q >= 0) {
    v.n = (static_cast<U128>(x.m) * f) << x.q;
    v.low = static_cast<U128>(x.narrow ? 1 : f / 2) << x.q;
    v.high = static_cast<U128>(f / 2) << x.q;
    v.s = f * PowerOfTen128(e);
  } else {
    v.n = static_cast<U128>(x.m) * f;
    v.low = x.narrow ? 1 : f / 2;
    v.high = f / 2;
    v.s = static_cast<U128>(f) << -x.q;
    if (e >= 0) {
      v.s *= PowerOfTen128(e);
    } else {
      const U128 p = PowerOfTen128(-e);
      v.n *= p;
      v.low *= p;
      v.high *= p;
    }
  }
  if (v.n >= v.s * 10) {
    v.s *= 10;
    ++e;
  }
  const U128 multiple[3] = {v.s << 1, v.s << 2, v.s << 3};
  *exponent = e;
  for (int k = 0; k < MostShortestDigits; ++k) {
    if (k > 0) TimesTen(v.n);
    digits[k] = static_cast<char>('0' + TakeDigit(v.n, v.s, multiple));
  }
  return ShortestOfAll(v, digits, (x.m & 1) == 0, up);
}

int Generate128(const Significand& x, char* digits, bool* up, int* exponent) {
  const std::uint64_t f = x.narrow ? 4 : 2;
  const bool inclusive = (x.m & 1) == 0;
  Scaled<U128> v;
  int e = x.estimate;
  if (x.q < 0 && e <= 0) {
    // Below 10, s is a power of two: a digit is a shift. The exponent is settled first, for
    // a correction of s would make s no power of two.
    const int shift = static_cast<int>(f == 4 ? 2 : 1) - x.q;
    v.s = static_cast<U128>(1) << shift;
    for (;;) {
      const U128 p = PowerOfTen128(-e);
      v.n = static_cast<U128>(x.m) * f * p;
      v.low = (x.narrow ? 1 : f / 2) * p;
      v.high = f / 2 * p;
      if (v.n < v.s * 10 || e == 0) break;
      ++e;
    }
    if (v.n >= v.s * 10) return Generate128Scaled(x, e + 1, digits, up, exponent);
    *exponent = e;
    // Two digits a step after the first (n 100 stays below 2^128), for the steps are one
    // chain of multiplications.
    const U128 mask = v.s - 1;
    digits[0] = static_cast<char>('0' + static_cast<int>(v.n >> shift));
    v.n &= mask;
    for (int k = 1; k < MostShortestDigits; k += 2) {
      v.n *= 100;
      const int pair = static_cast<int>(v.n >> shift);
      v.n &= mask;
      digits[k] = static_cast<char>('0' + pair / 10);
      digits[k + 1] = static_cast<char>('0' + pair % 10);
    }
    return ShortestOfAll(v, digits, inclusive, up);
  }
  return Generate128Scaled(x, e, digits, up, exponent);
}

int GenerateBig(const Significand& x, char* digits, bool* up, int* exponent) {
  std::unique_ptr<std::uint64_t[]> words(new std::uint64_t[8 * BigWords]);
  Big n, s, low, high, scratch;
  Big multiple[3];
  Big* all[] = {&n, &s, &low, &high, &scratch, &multiple[0], &multiple[1], &multiple[2]};
  for (int i = 0; i < 8; ++i) all[i]->w = words.get() + i * BigWords;
  const std::uint64_t f = x.narrow ? 4 : 2;
  int e = x.estimate;
  Assign(n, x.m);
  MultiplySmall(n, f);
  Assign(low, x.narrow ? 1 : f / 2);
  Assign(high, f / 2);
  Assign(s, f);
  if (x.q >= 0) {
    ShiftLeft(n, x.q);
    ShiftLeft(low, x.q);
    ShiftLeft(high, x.q);
  } else {
    ShiftLeft(s, -x.q);
  }
  if (e >= 0) {
    MultiplyPowerOfTen(s, e);
  } else {
    MultiplyPowerOfTen(n, -e);
    MultiplyPowerOfTen(low, -e);
    MultiplyPowerOfTen(high, -e);
  }
  Copy(scratch, s);
  MultiplySmall(scratch, 10);
  if (AtLeast(n, scratch)) {
    Copy(s, scratch);
    ++e;
  }
  for (int i = 0; i < 3; ++i) {
    Copy(multiple[i], s);
    ShiftLeft(multiple[i], i + 1);
  }
  Scaled<Big> v{n, s, low, high};
  *exponent = e;
  auto take = [&v, &multiple](Big& rest) { return TakeDigit(rest, v.s, multiple); };
  return GenerateDigits(v, take, scratch, (x.m & 1) == 0, digits, up);
}

}  // namespace

bool ShortestDigits(Extended x, DecimalDigits* out, bool wide) {
  const ExtendedBits bits = BitsOf(x);
  const int biased = bits.signAndExponent & 0x7FFF;
  const std::uint64_t m = bits.significand;
  const bool integerBit = (m >> 63) != 0;
  // An infinity or a NaN, and an integer bit that does not match the exponent.
  if (biased == 0x7FFF || integerBit != (biased != 0)) return false;
  const int q = (biased != 0 ? biased : 1) - 16383 - 63;
  if (!wide && m != 0 && !FitsIn128(q)) return false;
  out->negative = (bits.signAndExponent & 0x8000) != 0;
  if (m == 0) {
    out->count = 1;
    out->exponent = 0;
    out->digits[0] = '0';
    return true;
  }
  Significand s;
  s.m = m;
  s.q = q;
  s.narrow = m == 0x8000000000000000ULL && biased > 1;
  s.estimate = DecimalExponentEstimate(63 - __builtin_clzll(m) + s.q);
  bool up = false;
  int exponent = 0;
  int count = FitsIn128(s.q) ? Generate128(s, out->digits, &up, &exponent)
                             : GenerateBig(s, out->digits, &up, &exponent);
  if (up) {
    int i = count - 1;
    while (i >= 0 && out->digits[i] == '9') out->digits[i--] = '0';
    if (i >= 0) {
      ++out->digits[i];
    } else {
      out->digits[0] = '1';
      ++exponent;
    }
  }
  while (count > 1 && out->digits[count - 1] == '0') --count;
  out->count = count;
  out->exponent = exponent;
  return true;
}

}  // namespace procrustes
