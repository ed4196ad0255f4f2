// Golub–Reinsch SVD with Real48 scalars: Householder bidiagonalisation, accumulation, QR sweeps.
#include "svd/svdcmp.h"

#include <cmath>

#include "system/run_error.h"
#include "system/termination.h"

namespace procrustes {
namespace {

// The Real48 rotations can hold a superdiagonal element a few Real48 units of
// bidiagNorm above the Extended test for good; after the textbook's 30 passes
// a coarser test lets such a block split, and 60 without it end the run.
constexpr int OrdinaryPasses = 30;
constexpr int MaxIterations = 60;
// A decomposition this large takes long enough that a library caller's
// interrupt is heard at every step of each phase.
constexpr int LongDecomposition = 64;

Extended Abs(Extended x) { return std::fabs(x); }
Extended Sqrt(Extended x) { return std::sqrt(x); }

// The loop over columns (or rows) first..last of a Householder phase:
// body.operator()<2>(j) takes j and j + 1 together while two are left, and
// body.operator()<1>(j) the one left, lane t of the body working on j + t.
// The sums of two columns are independent chains of narrowings, which the x87
// overlaps; without Pairs (orders 2 and 3, whose loops the compiler unrolls
// whole) they go one at a time. A body's sums start as Real48's zero, the bits
// 0.0L narrows to, without the narrowing. The bodies are inlined by force: left
// to the compiler, they cost a sixth of the time of order 2. Benchmark any
// change here.
template <bool Pairs, typename Body>
[[gnu::always_inline]] inline void TwoAtATime(int first, int last, Body&& body) {
  int j = first;
  if constexpr (Pairs)
    for (; j + 1 <= last; j += 2) body.template operator()<2>(j);
  for (; j <= last; ++j) body.template operator()<1>(j);
}

// Rotations worked out before they are applied; a run of them fits the stack.
constexpr int RotationRun = 16;

// Columns first and first + 1, then first + 1 and first + 2, and so on, of
// rows 1..rows, by count rotations: each element is narrowed on its way into
// the rotation (x and z of the QR step), and the rotated right-hand element
// stays in a register for the next rotation of its row. Two rows at a time,
// as their chains are independent. Benchmark any change here.
void RotateColumnPairs(Matrix q, int rows, int first, int count, const Real48* cosines,
                       const Real48* sines) {
  int r = 1;
  for (; r + 1 <= rows; r += 2) {
    Extended* upper = q[r];
    Extended* lower = q[r + 1];
    Extended upperLeft = upper[first];
    Extended lowerLeft = lower[first];
    for (int t = 0; t < count; ++t) {
      int j = first + t;
      Real48 c = cosines[t];
      Real48 s = sines[t];
      Real48 x0 = upperLeft;
      Real48 x1 = lowerLeft;
      Real48 z0 = upper[j + 1];
      Real48 z1 = lower[j + 1];
      upper[j] = x0 * c + z0 * s;
      lower[j] = x1 * c + z1 * s;
      upperLeft = -(x0 * s) + z0 * c;
      lowerLeft = -(x1 * s) + z1 * c;
    }
    upper[first + count] = upperLeft;
    lower[first + count] = lowerLeft;
  }
  if (r <= rows) {
    Extended* row = q[r];
    Extended left = row[first];
    for (int t = 0; t < count; ++t) {
      int j = first + t;
      Real48 c = cosines[t];
      Real48 s = sines[t];
      Real48 x = left;
      Real48 z = row[j + 1];
      row[j] = x * c + z * s;
      left = -(x * s) + z * c;
    }
    row[first + count] = left;
  }
}

}  // namespace

void FailToConverge() {
  // A quiet worker only counts the message, which the main thread says when it runs the
  // arrangement again; otherwise the caller says it where its user reads it (the dialogue
  // on its console).
  if (Quiet != nullptr)
    ++Quiet->messageCount;
  else
    Warn(NoConvergenceMessage);
  NumericFailure(InvalidFloatingPointOperation, NoConvergenceWords);
}

bool Negligible(Extended t, Real48 bidiagNorm) {
  // Compared in Extended: narrowing the sum would call far larger values negligible.
  Extended sum = Abs(t) + bidiagNorm;
  return sum == Real48ToExtended(bidiagNorm);
}

bool CoarselyNegligible(Extended t, Real48 bidiagNorm) {
  // The scaling by a power of two is exact, so one comparison decides.
  return Abs(t) * 0x1p32L <= Real48ToExtended(bidiagNorm);
}

void svdcmp(Matrix a, int m, int n, Vector w, Matrix v) {
  ProcedureScope scope("svdcmp");
  int length = m > n ? m : n;
  Vector superdiag;
  AllocVector(superdiag, length);
  svdcmp(a, m, n, w, v, superdiag);
  FreeVector(superdiag, length);
}

namespace {

// The vectors' share of the work is bounded by the scales of the reduction.
// U and V stay within a few units of 1 (products of reflections and rotations
// whose 40-bit coefficients drift from orthogonality by 2^-38 at most), and no
// division of that work meets a zero once the reduction has passed. What is
// left is the size of what gets narrowed: the left-hand accumulation narrows
// an f of at most n / scale of its column, and the right-hand one a dot
// product of at most 3 · scale of its row. Column scales in [n · 2^-125,
// 2^120] and row scales up to 2^120 keep both below 2^125, inside Real48.
bool ColumnScaleKeepsVectorsFinite(Real48 scale, int n) {
  return scale >= static_cast<Extended>(n) * 0x1p-125L && scale <= 0x1p120L;
}
bool RowScaleKeepsVectorsFinite(Real48 scale) { return scale <= 0x1p120L; }

// Every assignment to a Real48 scalar below narrows; g and the matrix and
// vector elements keep the full Extended result. Benchmark any change here:
// the permutation test runs this once per permutation.
// Order 2 or 3 is a square matrix of that order, whose loops the compiler
// unrolls; order 0 is any shape, with independent sums taken in pairs and
// the rotations of a QR step applied row by row. All give the same bits.
// Without Vectors only w is computed: the accumulations and the rotations of U
// and V feed nothing back into w, superdiag or the scalars, so w keeps its
// bits. That is safe only while the skipped work cannot fail where the full
// run would (see ColumnScaleKeepsVectorsFinite), so the call gives up (false) in
// the reduction, before any message, when a scale leaves that range.
template <int Order, bool Vectors>
bool Decompose(Matrix a, int m, int n, Vector w, Matrix v, Vector superdiag) {
  if constexpr (Order != 0) m = n = Order;
  Extended g = 0.0L;
  Real48 scale = 0.0L;
  Real48 bidiagNorm = 0.0L;
  Real48 s, c, f, h, x, y, z;
  int l = 0;

  // Householder reduction to upper bidiagonal form.
  for (int i = 1; i <= n; ++i) {
    if (n >= LongDecomposition) Checkpoint();
    l = i + 1;
    superdiag[i] = scale * g;
    g = 0.0L;
    s = 0.0L;
    scale = 0.0L;
    if (i <= m) {
      for (int k = i; k <= m; ++k) scale = scale + Abs(a[k][i]);
      if (!Vectors && scale != 0 && !ColumnScaleKeepsVectorsFinite(scale, n)) return false;
      if (scale != 0) {
        for (int k = i; k <= m; ++k) {
          a[k][i] = a[k][i] / scale;
          s = s + a[k][i] * a[k][i];
        }
        f = a[i][i];
        g = -Sign(Sqrt(s), f);
        h = f * g - s;
        a[i][i] = f - g;
        TwoAtATime<Order == 0>(
            l, n, [&]<int Count>(int j) __attribute__((always_inline)) {
              Real48 dot[Count] = {}, factor[Count];
              for (int k = i; k <= m; ++k)
                for (int t = 0; t < Count; ++t) dot[t] = dot[t] + a[k][i] * a[k][j + t];
              for (int t = 0; t < Count; ++t) factor[t] = dot[t] / h;
              for (int k = i; k <= m; ++k)
                for (int t = 0; t < Count; ++t) a[k][j + t] = factor[t] * a[k][i] + a[k][j + t];
            });
        for (int k = i; k <= m; ++k) a[k][i] = scale * a[k][i];
      }
    }
    w[i] = scale * g;
    g = 0.0L;
    s = 0.0L;
    scale = 0.0L;
    if (i <= m && i != n) {
      for (int k = l; k <= n; ++k) scale = scale + Abs(a[i][k]);
      if (!Vectors && !RowScaleKeepsVectorsFinite(scale)) return false;
      if (scale != 0) {
        for (int k = l; k <= n; ++k) {
          a[i][k] = a[i][k] / scale;
          s = s + a[i][k] * a[i][k];
        }
        f = a[i][l];
        g = -Sign(Sqrt(s), f);
        h = f * g - s;
        a[i][l] = f - g;
        for (int k = l; k <= n; ++k) superdiag[k] = a[i][k] / h;
        TwoAtATime<Order == 0>(
            l, m, [&]<int Count>(int j) __attribute__((always_inline)) {
              Real48 dot[Count] = {};
              for (int k = l; k <= n; ++k)
                for (int t = 0; t < Count; ++t) dot[t] = dot[t] + a[j + t][k] * a[i][k];
              for (int k = l; k <= n; ++k)
                for (int t = 0; t < Count; ++t) a[j + t][k] = dot[t] * superdiag[k] + a[j + t][k];
            });
        for (int k = l; k <= n; ++k) a[i][k] = scale * a[i][k];
      }
    }
    bidiagNorm = MaxOf(bidiagNorm, Abs(w[i]) + Abs(superdiag[i]));
  }

  // Accumulation of the right-hand transformations into v.
  for (int i = n; Vectors && i >= 1; --i) {
    if (n >= LongDecomposition) Checkpoint();
    if (i < n) {
      if (g != 0.0L) {
        // Two divisions, in this order, rather than one by the product: it avoids underflow.
        for (int j = l; j <= n; ++j) v[j][i] = (a[i][j] / a[i][l]) / g;
        TwoAtATime<Order == 0>(
            l, n, [&]<int Count>(int j) __attribute__((always_inline)) {
              Real48 dot[Count] = {};
              for (int k = l; k <= n; ++k)
                for (int t = 0; t < Count; ++t) dot[t] = dot[t] + a[i][k] * v[k][j + t];
              for (int k = l; k <= n; ++k)
                for (int t = 0; t < Count; ++t) v[k][j + t] = dot[t] * v[k][i] + v[k][j + t];
            });
      }
      for (int j = l; j <= n; ++j) {
        v[i][j] = 0.0L;
        v[j][i] = 0.0L;
      }
    }
    v[i][i] = 1.0L;
    g = superdiag[i];
    l = i;
  }

  // Accumulation of the left-hand transformations into a, which becomes U.
  for (int i = m < n ? m : n; Vectors && i >= 1; --i) {
    if (n >= LongDecomposition) Checkpoint();
    l = i + 1;
    g = w[i];
    for (int j = l; j <= n; ++j) a[i][j] = 0.0L;
    if (g != 0.0L) {
      g = 1.0L / g;
      TwoAtATime<Order == 0>(
          l, n, [&]<int Count>(int j) __attribute__((always_inline)) {
            Real48 dot[Count] = {}, factor[Count];
            for (int k = l; k <= m; ++k)
              for (int t = 0; t < Count; ++t) dot[t] = dot[t] + a[k][i] * a[k][j + t];
            for (int t = 0; t < Count; ++t) factor[t] = (dot[t] / a[i][i]) * g;
            for (int k = i; k <= m; ++k)
              for (int t = 0; t < Count; ++t) a[k][j + t] = factor[t] * a[k][i] + a[k][j + t];
          });
      for (int r = i; r <= m; ++r) a[r][i] = a[r][i] * g;
    } else {
      for (int j = i; j <= m; ++j) a[j][i] = 0.0L;
    }
    a[i][i] = a[i][i] + 1.0L;
  }

  // Diagonalisation of the bidiagonal form by implicitly shifted QR steps.
  // Out here, as Real48 arrays are zero-filled where they are declared.
  Real48 cosV[RotationRun], sinV[RotationRun], cosU[RotationRun], sinU[RotationRun];
  for (int k = n; k >= 1; --k) {
    if (n >= LongDecomposition) Checkpoint();
    for (int iteration = 1; iteration <= MaxIterations; ++iteration) {
      const bool coarse = iteration > OrdinaryPasses;
      auto negligible = [&](Extended t) {
        return coarse ? CoarselyNegligible(t, bidiagNorm) : Negligible(t, bidiagNorm);
      };
      // superdiag[1] is always zero here, so the search stops at l = 1 at the latest.
      bool cancel = false;
      for (l = k; l >= 1; --l) {
        if (negligible(superdiag[l])) break;
        if (l >= 2 && negligible(w[l - 1])) {
          cancel = true;
          break;
        }
      }
      if (cancel) {
        // w[l - 1] is negligible: Givens rotations against row l - 1 zero
        // superdiag[l..k], splitting the block.
        c = 0.0L;
        s = 1.0L;
        for (int i = l; i <= k; ++i) {
          f = s * superdiag[i];
          superdiag[i] = c * superdiag[i];
          if (negligible(f)) break;
          g = w[i];
          h = Hypotenuse(f, g);
          w[i] = h;
          h = 1.0L / h;
          c = h * g;
          s = -(f * h);
          for (int j = 1; Vectors && j <= m; ++j) {
            y = a[j][l - 1];
            z = a[j][i];
            a[j][l - 1] = y * c + z * s;
            a[j][i] = -(y * s) + z * c;
          }
        }
      }
      z = w[k];
      if (l == k) {
        // Converged: a singular value is made non-negative by flipping its column of V.
        if (z < 0) {
          w[k] = -z;
          for (int j = 1; Vectors && j <= n; ++j) v[j][k] = -v[j][k];
        }
        break;
      }
      // Only a quiet worker comes back, its failure recorded; what is left is never used.
      if (iteration == MaxIterations) {
        FailToConverge();
        return true;
      }

      // Shift from the bottom 2 x 2 minor.
      x = w[l];
      y = w[k - 1];
      g = superdiag[k - 1];
      h = superdiag[k];
      f = ((y - z) * (y + z) + (g - h) * (g + h)) / (2.0L * h * y);
      g = Hypotenuse(f, 1.0L);
      f = ((x - z) * (x + z) + h * ((y / (f + Sign(g, f))) - h)) / x;

      // QR step: chase the bulge down the block with plane rotations. The
      // scalars never read U or V, so a run of steps is worked out first and
      // its rotations are then applied row by row, each element still taking
      // them in order of j.
      c = 1.0L;
      s = 1.0L;
      // Up to order 3 the rows are too few to gain; the rotations go in place,
      // where they overlap with the scalars that follow.
      bool inPlace = !Vectors || Order != 0 || n <= 3;
      for (int first = l; first <= k - 1; first += RotationRun) {
        int last = first + RotationRun - 1 < k - 1 ? first + RotationRun - 1 : k - 1;
        for (int j = first; j <= last; ++j) {
          int i = j + 1;
          g = superdiag[i];
          y = w[i];
          h = s * g;
          g = c * g;
          z = Hypotenuse(f, h);
          superdiag[j] = z;
          c = f / z;
          s = h / z;
          f = x * c + g * s;
          g = -(x * s) + g * c;
          h = y * s;
          y = y * c;
          if (inPlace) {
            for (int r = 1; Vectors && r <= n; ++r) {
              Real48 xr = v[r][j];
              Real48 zr = v[r][i];
              v[r][j] = xr * c + zr * s;
              v[r][i] = -(xr * s) + zr * c;
            }
          } else {
            cosV[j - first] = c;
            sinV[j - first] = s;
          }
          z = Hypotenuse(f, h);
          w[j] = z;
          // A zero z keeps the rotation of the previous step.
          if (z != 0) {
            z = 1.0L / z;
            c = f * z;
            s = h * z;
          }
          f = c * g + s * y;
          x = -(s * g) + c * y;
          if (inPlace) {
            for (int r = 1; Vectors && r <= m; ++r) {
              Real48 yr = a[r][j];
              Real48 zr = a[r][i];
              a[r][j] = yr * c + zr * s;
              a[r][i] = -(yr * s) + zr * c;
            }
          } else {
            cosU[j - first] = c;
            sinU[j - first] = s;
          }
        }
        if (!inPlace) {
          RotateColumnPairs(v, n, first, last - first + 1, cosV, sinV);
          RotateColumnPairs(a, m, first, last - first + 1, cosU, sinU);
        }
      }
      superdiag[l] = 0.0L;
      superdiag[k] = f;
      w[k] = x;
    }
  }
  return true;
}

}  // namespace

void svdcmp(Matrix a, int m, int n, Vector w, Matrix v, Vector superdiag) {
  ProcedureScope scope("svdcmp");
  if (m == 2 && n == 2)
    Decompose<2, true>(a, m, n, w, v, superdiag);
  else if (m == 3 && n == 3)
    Decompose<3, true>(a, m, n, w, v, superdiag);
  else
    Decompose<0, true>(a, m, n, w, v, superdiag);
}

bool SingularValues(Matrix a, int n, Vector w, Vector superdiag) {
  ProcedureScope scope("svdcmp");
  if (n == 2) return Decompose<2, false>(a, n, n, w, nullptr, superdiag);
  if (n == 3) return Decompose<3, false>(a, n, n, w, nullptr, superdiag);
  return Decompose<0, false>(a, n, n, w, nullptr, superdiag);
}

}  // namespace procrustes
