// The double-precision decision of an arrangement and its margin; the bound it rests on is
// written out in HACKING.md ("The fast decision and its margin").
#include "protest/fast_decision.h"

#include <immintrin.h>

#include <atomic>
#include <cmath>
#include <cstring>

#include "protest/permutation_engine.h"
#include "system/heap.h"
#include "threads/parallel.h"

namespace procrustes {
namespace {

constexpr double DoubleUnit = 0x1p-53;    // unit roundoff of double
constexpr double ExtendedUnit = 0x1p-64;  // of the exact path's Extended sums
constexpr double Real48Unit = 0x1p-40;    // of its Real48 narrowings
// The exact path's columns are left alone below this share of their norm.
constexpr double SafeShare = 0x1p-20;
// Off-diagonal share at which the Jacobi sweeps stop; the bound claims twice it,
// which covers the rounding of the test itself.
constexpr double JacobiTolerance = 0x1p-31;
constexpr int MaxSweeps = 30;

std::atomic<bool> FastDecisionOn{true};

double Gamma(double k, double unit) { return k * unit / (1.0 - k * unit); }

// Columns of D are padded to a multiple of four doubles, for the vector loops.
int StrideOf(int p) { return (p + 3) / 4 * 4; }

// Entries of D = T · (the target through offsets), column-major: d[j * StrideOf(p) + i]
// is row i, column j. Blocks of Rows x Cols sums stay in registers over all k.
template <int Rows, int Cols>
void CrossBlock(const FastDecider& f, const double* t, const RowOffset* offsets, int i0, int j0,
                double* d) {
  double acc[Rows][Cols] = {};
  const int n = f.n, p = f.p;
  const double* rows = f.rows + j0;
  for (int k = 0; k < n; ++k) {
    const double* row = rows + offsets[k] / static_cast<std::int32_t>(ElementBytes);
    for (int ii = 0; ii < Rows; ++ii) {
      const double tk = t[static_cast<std::ptrdiff_t>(i0 + ii) * n + k];
      for (int jj = 0; jj < Cols; ++jj) acc[ii][jj] += tk * row[jj];
    }
  }
  for (int ii = 0; ii < Rows; ++ii)
    for (int jj = 0; jj < Cols; ++jj) d[(j0 + jj) * StrideOf(p) + i0 + ii] = acc[ii][jj];
}

template <int Rows>
void CrossColumns(const FastDecider& f, const double* t, const RowOffset* offsets, int i0,
                  double* d) {
  int j = 0;
  for (; j + 4 <= f.p; j += 4) CrossBlock<Rows, 4>(f, t, offsets, i0, j, d);
  switch (f.p - j) {
    case 3: CrossBlock<Rows, 3>(f, t, offsets, i0, j, d); break;
    case 2: CrossBlock<Rows, 2>(f, t, offsets, i0, j, d); break;
    case 1: CrossBlock<Rows, 1>(f, t, offsets, i0, j, d); break;
    default: break;
  }
}

// Rows i0 .. i0 + Rows - 1 and columns j0 .. j0 + 3 of D, the four columns of a
// row in one vector, two arrangements of sums (even and odd k) against the
// adder's latency. Lanes past the last column read the next row or the block's
// padding, and are left out of d.
template <int Rows>
__attribute__((target("avx2"))) void CrossBlockOfFour(const FastDecider& f, const double* t,
                                                      const RowOffset* offsets, int i0, int j0,
                                                      double* d) {
  const int n = f.n, p = f.p;
  const double* rows = f.rows + j0;
  __m256d even[Rows], odd[Rows];
  for (int ii = 0; ii < Rows; ++ii) even[ii] = odd[ii] = _mm256_setzero_pd();
  const double* ti[Rows];
  for (int ii = 0; ii < Rows; ++ii) ti[ii] = t + static_cast<std::ptrdiff_t>(i0 + ii) * n;
  constexpr std::int32_t Bytes = static_cast<std::int32_t>(ElementBytes);
  int k = 0;
  for (; k + 2 <= n; k += 2) {
    const __m256d r0 = _mm256_loadu_pd(rows + offsets[k] / Bytes);
    const __m256d r1 = _mm256_loadu_pd(rows + offsets[k + 1] / Bytes);
    for (int ii = 0; ii < Rows; ++ii) {
      even[ii] = _mm256_add_pd(even[ii], _mm256_mul_pd(_mm256_broadcast_sd(ti[ii] + k), r0));
      odd[ii] = _mm256_add_pd(odd[ii], _mm256_mul_pd(_mm256_broadcast_sd(ti[ii] + k + 1), r1));
    }
  }
  if (k < n) {
    const __m256d r0 = _mm256_loadu_pd(rows + offsets[k] / Bytes);
    for (int ii = 0; ii < Rows; ++ii)
      even[ii] = _mm256_add_pd(even[ii], _mm256_mul_pd(_mm256_broadcast_sd(ti[ii] + k), r0));
  }
  const int columns = p - j0 < 4 ? p - j0 : 4;
  for (int ii = 0; ii < Rows; ++ii) {
    alignas(32) double sums[4];
    _mm256_store_pd(sums, _mm256_add_pd(even[ii], odd[ii]));
    for (int jj = 0; jj < columns; ++jj) d[(j0 + jj) * StrideOf(p) + i0 + ii] = sums[jj];
  }
}

void CrossProductByVectors(const FastDecider& f, const double* t, const RowOffset* offsets,
                           double* d) {
  for (int j = 0; j < f.p; j += 4) {
    int i = 0;
    for (; i + 4 <= f.p; i += 4) CrossBlockOfFour<4>(f, t, offsets, i, j, d);
    switch (f.p - i) {
      case 3: CrossBlockOfFour<3>(f, t, offsets, i, j, d); break;
      case 2: CrossBlockOfFour<2>(f, t, offsets, i, j, d); break;
      case 1: CrossBlockOfFour<1>(f, t, offsets, i, j, d); break;
      default: break;
    }
  }
}

bool ProcessorHasAvx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}

std::atomic<bool> VectorLoops{ProcessorHasAvx2()};

void CrossProductInDouble(const FastDecider& f, const double* t, const RowOffset* offsets,
                          double* d) {
  if (VectorLoops.load(std::memory_order_relaxed)) {
    CrossProductByVectors(f, t, offsets, d);
    return;
  }
  if (f.p == 3) {
    CrossBlock<3, 3>(f, t, offsets, 0, 0, d);
    return;
  }
  int i = 0;
  for (; i + 2 <= f.p; i += 2) CrossColumns<2>(f, t, offsets, i, d);
  if (i < f.p) CrossColumns<1>(f, t, offsets, i, d);
}

// The sum of the singular values (with the smallest taken off twice when
// turned), the smallest, and bounds on the error of each, as computed here.
struct Spectrum {
  double sum = 0, smallest = 0, sumError = 0, smallestError = 0;
  bool known = false;
};

// Closed form of order 2: with h1 = |(a + d, c - b)| and h2 = |(a - d, b + c)|,
// h1² - h2² = 4 det, so h1 is the sum of the singular values when det >= 0 and
// their difference when det < 0: the best proper rotation's sum either way.
Spectrum OrderTwo(const double* d, bool rotationOnly) {
  const double a = d[0], c = d[1], b = d[StrideOf(2)], e = d[StrideOf(2) + 1];
  const double h1 = std::sqrt((a + e) * (a + e) + (c - b) * (c - b));
  const double h2 = std::sqrt((a - e) * (a - e) + (b + c) * (b + c));
  Spectrum s;
  s.sum = rotationOnly ? h1 : (h1 > h2 ? h1 : h2);
  s.smallest = std::fabs(h1 - h2) / 2;
  // Each h to 4 units; the halved difference to the sum of both errors.
  s.sumError = 8 * DoubleUnit * (h1 + h2);
  s.smallestError = 8 * DoubleUnit * (h1 + h2);
  s.known = true;
  return s;
}

// Dot products and plane rotations of two padded columns of `length` doubles
// (a multiple of four), in AVX2 vectors where the processor has them.
__attribute__((target("avx2"))) double DotByVectors(const double* x, const double* y, int length) {
  __m256d acc = _mm256_setzero_pd();
  for (int k = 0; k < length; k += 4)
    acc = _mm256_add_pd(acc, _mm256_mul_pd(_mm256_loadu_pd(x + k), _mm256_loadu_pd(y + k)));
  alignas(32) double lanes[4];
  _mm256_store_pd(lanes, acc);
  return (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
}

__attribute__((target("avx2"))) void RotateByVectors(double* x, double* y, int length, double c,
                                                     double s) {
  const __m256d cv = _mm256_set1_pd(c), sv = _mm256_set1_pd(s);
  for (int k = 0; k < length; k += 4) {
    const __m256d xk = _mm256_loadu_pd(x + k), yk = _mm256_loadu_pd(y + k);
    _mm256_storeu_pd(x + k, _mm256_sub_pd(_mm256_mul_pd(cv, xk), _mm256_mul_pd(sv, yk)));
    _mm256_storeu_pd(y + k, _mm256_add_pd(_mm256_mul_pd(sv, xk), _mm256_mul_pd(cv, yk)));
  }
}

double Dot(const double* x, const double* y, int length, bool vectors) {
  if (vectors) return DotByVectors(x, y, length);
  double sum = 0;
  for (int k = 0; k < length; ++k) sum += x[k] * y[k];
  return sum;
}

void Rotate(double* x, double* y, int length, double c, double s, bool vectors) {
  if (vectors) {
    RotateByVectors(x, y, length, c, s);
    return;
  }
  for (int k = 0; k < length; ++k) {
    const double xk = x[k], yk = y[k];
    x[k] = c * xk - s * yk;
    y[k] = s * xk + c * yk;
  }
}

// One-sided Jacobi (Hestenes) on the columns of d, which it overwrites; the
// padding rows are zero and stay zero.
Spectrum ByJacobi(double* d, int p, double frobenius, bool vectors) {
  const int stride = StrideOf(p);
  double norms[MaxFastOrder];
  long rotations = 0;
  bool converged = false;
  for (int sweep = 0; sweep < MaxSweeps && !converged; ++sweep) {
    for (int j = 0; j < p; ++j) norms[j] = Dot(d + j * stride, d + j * stride, stride, vectors);
    converged = true;
    for (int i = 0; i < p - 1; ++i)
      for (int j = i + 1; j < p; ++j) {
        double* x = d + i * stride;
        double* y = d + j * stride;
        const double gamma = Dot(x, y, stride, vectors);
        const double alpha = norms[i], beta = norms[j];
        if (!(std::fabs(gamma) > JacobiTolerance * std::sqrt(alpha * beta))) continue;
        converged = false;
        const double zeta = (beta - alpha) / (2 * gamma);
        const double az = std::fabs(zeta);
        double t = az > 0x1p500 ? 1 / (2 * az) : 1 / (az + std::sqrt(1 + az * az));
        if (zeta < 0) t = -t;
        const double c = 1 / std::sqrt(1 + t * t), s = c * t;
        Rotate(x, y, stride, c, s, vectors);
        norms[i] = alpha - t * gamma;
        norms[j] = beta + t * gamma;
        ++rotations;
      }
  }
  Spectrum s;
  if (!converged) return s;
  double sum = 0, smallest = 0;
  for (int j = 0; j < p; ++j) {
    const double v = std::sqrt(Dot(d + j * stride, d + j * stride, stride, vectors));
    sum += v;
    if (j == 0 || v < smallest) smallest = v;
  }
  // Each rotation is an exact one of data moved by 12 units of the pair's norm;
  // columns orthogonal to eps = 2 x tolerance have norms within p·eps of the
  // singular values (Demmel and Veselic); the norms themselves to 2p units.
  const double rotationError = 12.0 * static_cast<double>(rotations) * DoubleUnit * frobenius * 1.01;
  const double share = p * 2 * JacobiTolerance + 4 * p * DoubleUnit;
  s.sum = sum;
  s.smallest = smallest;
  s.sumError = std::sqrt(static_cast<double>(p)) * rotationError + share * sum;
  s.smallestError = rotationError + share * smallest;
  s.known = true;
  return s;
}

// The sign of det a (p x p, column-major at `stride`) by Gaussian elimination
// with partial pivoting, in place, if the elimination's backward error (|L||U|
// times gamma_p, |L| <= 1) stays below `clearance`, the least distance of a to
// a singular matrix: then no matrix within it has another sign. 0 when not shown.
int DeterminantSign(double* a, int p, int stride, double clearance) {
  int sign = 1;
  double upper = 0;
  for (int c = 0; c < p; ++c) {
    int pivot = c;
    for (int r = c + 1; r < p; ++r)
      if (std::fabs(a[c * stride + r]) > std::fabs(a[c * stride + pivot])) pivot = r;
    if (!(a[c * stride + pivot] != 0)) return 0;
    if (pivot != c) {
      sign = -sign;
      for (int j = c; j < p; ++j) std::swap(a[j * stride + c], a[j * stride + pivot]);
    }
    const double piv = a[c * stride + c];
    if (piv < 0) sign = -sign;
    for (int j = c; j < p; ++j) upper += a[j * stride + c] * a[j * stride + c];
    for (int r = c + 1; r < p; ++r) {
      const double l = a[c * stride + r] / piv;
      for (int j = c + 1; j < p; ++j) a[j * stride + r] -= l * a[j * stride + c];
    }
  }
  const double lower = std::sqrt(p * (p + 1) / 2.0);
  const double backward = Gamma(p + 1, DoubleUnit) * lower * std::sqrt(upper) * 1.01;
  return backward < clearance ? sign : 0;
}

// The exact path's own error, as a share of the Frobenius norm of its
// cross-product: Householder bidiagonalisation, 2p reflections of (6p + 10)
// Real48 units each; at most 60 QR passes a singular value (more fail), each
// at most 2p rotations of 12 units; at most p coarse splits, each dropping an
// element below 2^-32 of the bidiagonal norm (<= 2.02 x the Frobenius norm).
double ExactPathShare(int p) {
  const double q = p;
  return (2 * q * (6 * q + 10) + 60 * q * 2 * q * 12) * Real48Unit + std::sqrt(q) * 0x1p-30;
}

}  // namespace

bool UseFastDecision(bool use) { return FastDecisionOn.exchange(use); }

bool UseVectorLoops(bool use) {
  const bool on = use && ProcessorHasAvx2();
  VectorLoops.store(on, std::memory_order_relaxed);
  return on;
}

void SetUpFastDecider(FastDecider& fast, const ProtestData& data, Real48 observed) {
  fast = FastDecider{};
  const int n = data.n, p = data.p;
  if (!FastDecisionOn.load() || p < 1 || p > MaxFastOrder || n < 1) return;
  const std::size_t count = static_cast<std::size_t>(n) * static_cast<std::size_t>(p);
  // Only a speed-up: it takes from the memory left, as a worker's storage does.
  // Four doubles of zeros after the last row, which the vector loads of its last columns read.
  const std::size_t bytes = (count + 4) * sizeof(double);
  if (HelpersWithin(1, bytes) < 1) return;
  void* block = TryAllocateBlock(bytes);
  if (block == nullptr) return;
  fast.rows = static_cast<double*>(block);
  fast.bytes = bytes;
  double targetSquares = 0, referenceSquares = 0;
  for (std::size_t e = 0; e < count; ++e) {
    Extended x;
    std::memcpy(&x, &data.rows[e * ElementBytes], ElementBytes);
    // Far from double's ends, the copy is a rounding of 2^-53 and no more.
    if (!(__builtin_fabsl(x) <= 1e300L) || (x != 0 && __builtin_fabsl(x) < 1e-290L)) {
      ReleaseFastDecider(fast);
      return;
    }
    fast.rows[e] = static_cast<double>(x);
    targetSquares += fast.rows[e] * fast.rows[e];
  }
  for (std::size_t e = count; e < count + 4; ++e) fast.rows[e] = 0;
  for (double t : data.t) referenceSquares += t * t;
  // Cauchy-Schwarz: each entry's error is gamma times the sum of |t||y| over k,
  // at most the two rows' norms; over all entries, the product of the norms.
  const double alpha =
      std::sqrt(targetSquares) * std::sqrt(referenceSquares) * (1 + Gamma(2.0 * static_cast<double>(count), DoubleUnit));
  fast.crossError =
      (Gamma(n + 1.0, DoubleUnit) + Gamma(n, ExtendedUnit)) * alpha * 1.01 + 0x1p-1000;
  fast.n = n;
  fast.p = p;
  fast.rotationOnly = data.rotationOnly;
  fast.observed = observed.value;
  fast.enabled = std::isfinite(fast.crossError);
  if (!fast.enabled) ReleaseFastDecider(fast);
}

void ReleaseFastDecider(FastDecider& fast) {
  if (fast.rows != nullptr) ReleaseBlock(fast.rows, fast.bytes);
  fast = FastDecider{};
}

// Hot: benchmark any change (bench/).
FastOutcome DecideFast(const FastDecider& fast, const ProtestData& data,
                       const RowOffset* offsets) {
  double statistic = 0, margin = 0;
  if (!FastStatistic(fast, data, offsets, statistic, margin)) return FastOutcome::Undecided;
  if (statistic + margin < fast.observed) return FastOutcome::AsGood;
  if (statistic - margin > fast.observed) return FastOutcome::Worse;
  return FastOutcome::Undecided;
}

bool FastStatistic(const FastDecider& fast, const ProtestData& data, const RowOffset* offsets,
                   double& statistic, double& margin) {
  if (!fast.enabled) return false;
  const int p = fast.p;
  double d[MaxFastOrder * MaxFastOrder];
  CrossProductInDouble(fast, data.t.data(), offsets, d);
  const int stride = StrideOf(p);
  double squares = 0;
  for (int j = 0; j < p; ++j) {
    for (int i = 0; i < p; ++i) squares += d[j * stride + i] * d[j * stride + i];
    for (int i = p; i < stride; ++i) d[j * stride + i] = 0;
  }
  const double frobenius = std::sqrt(squares);
  // Bound on the exact cross-product's Frobenius norm.
  const double beta = (frobenius * (1 + Gamma(p * p + 2.0, DoubleUnit)) + fast.crossError) * 1.01;
  // Standardised configurations give at most 1; beyond 2 the argument below is not made.
  if (!(beta <= 2)) return false;

  Spectrum s;
  int sign = 1;
  if (p == 1) {
    s.sum = fast.rotationOnly ? d[0] : std::fabs(d[0]);
    s.smallest = std::fabs(d[0]);
    s.known = true;
  } else if (p == 2) {
    s = OrderTwo(d, fast.rotationOnly);
  } else {
    s = ByJacobi(d, p, frobenius, VectorLoops.load(std::memory_order_relaxed));
    if (s.known && fast.rotationOnly) {
      // Jacobi's columns W are (D + E) V with V a product of exact rotations, so
      // det W has the sign of det(D + E), which the least-singular-value test
      // below shows to be that of the exact cross-product.
      sign = DeterminantSign(d, p, stride, s.smallest - s.smallestError);
      if (sign == 0) return false;
      // The best proper rotation turns the smallest singular value.
      if (sign < 0) {
        s.sum -= 2 * s.smallest;
        s.sumError += 2 * s.smallestError;
      }
    }
  }
  if (!s.known) return false;

  const double rootP = std::sqrt(static_cast<double>(p));
  // The turned sum moves with the smallest value too: 2 more, by Weyl.
  const double lipschitz = fast.rotationOnly && p > 2 ? rootP + 2 : rootP;
  const double exactError = ExactPathShare(p) * beta + 0x1p-100;
  // The exact path meets no division by a tiny value, no narrowing overflow and no
  // cancellation split while every singular value is this far from zero.
  const double leastSingular = s.smallest - s.smallestError - fast.crossError;
  if (!(leastSingular >= SafeShare * beta + 2 * exactError)) return false;

  // The exact path's sum of its Real48 singular values, before its own rounding.
  const double sumMargin = lipschitz * (fast.crossError + exactError) + s.sumError;
  const double magnitude = std::fabs(s.sum) + beta * rootP + sumMargin;
  // Its p Real48 partial sums, then (1 - s) x 2 in Extended and narrowed, with
  // Real48's flush to zero below 2^-128; the double figure's own rounding.
  const double statisticMargin =
      2 * (sumMargin + p * Real48Unit * magnitude * 1.01) + Real48Unit * 2 * (1 + magnitude) * 1.01 +
      0x1p-62 + 0x1p-126 + 4 * DoubleUnit * (1 + magnitude);
  // Doubled for the second-order terms the first-order bound leaves out.
  margin = 2 * statisticMargin;
  statistic = 2 * (1 - s.sum);
  return std::isfinite(statistic) && std::isfinite(margin);
}

}  // namespace procrustes
