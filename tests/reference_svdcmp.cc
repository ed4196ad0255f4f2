// The straightforward svdcmp and its narrowing, the reference of the bit-identity tests.
#include "reference_svdcmp.h"

#include <cmath>
#include <cstring>

#include "matrix/storage.h"
#include "system/termination.h"
#include "svd/svdcmp.h"

namespace procrustes::test {
namespace {

constexpr int OrdinaryPasses = 30;
constexpr int MaxIterations = 60;

Extended Abs(Extended x) { return std::fabs(x); }
Extended Sqrt(Extended x) { return std::sqrt(x); }

// A Real48 held as a double, narrowed from the sign, exponent and significand
// fields read out of the ten bytes: bits 63..24 plus bit 23, ties away from zero.
struct Narrowed {
  double value = 0.0;
  Narrowed() = default;
  Narrowed(const Extended& x) {
    unsigned char bytes[sizeof(Extended)];
    std::memcpy(bytes, &x, sizeof bytes);
    std::uint64_t significand;
    std::uint16_t signAndExponent;
    std::memcpy(&significand, bytes, 8);
    std::memcpy(&signAndExponent, bytes + 8, 2);
    int e = (signAndExponent & 0x7FFF) - 16254;
    if (e <= 0) return;
    std::uint64_t rounded = (significand >> 24) + ((significand >> 23) & 1);
    e += static_cast<int>(rounded >> 40);
    if (e >= 256) {
      NumericFailure(205);
      return;
    }
    std::uint64_t bits = (std::uint64_t{signAndExponent} >> 15 << 63) |
                         ((static_cast<std::uint64_t>(e) + 894) << 52) |
                         ((rounded & ((std::uint64_t{1} << 39) - 1)) << 13);
    std::memcpy(&value, &bits, sizeof bits);
  }
  operator Extended() const { return value; }
};

Narrowed Sign(Narrowed magnitude, Narrowed signSource) {
  return signSource >= 0 ? Abs(magnitude) : -Abs(magnitude);
}

Narrowed MaxOf(Narrowed first, Narrowed second) { return second >= first ? second : first; }

Narrowed Hypotenuse(Narrowed first, Narrowed second) {
  Narrowed absFirst = Abs(first);
  Narrowed absSecond = Abs(second);
  if (absFirst > absSecond) {
    Extended ratio = absSecond / absFirst;
    return absFirst * Sqrt(1.0L + ratio * ratio);
  }
  if (absSecond == 0) return 0.0L;
  Extended ratio = absFirst / absSecond;
  return absSecond * Sqrt(1.0L + ratio * ratio);
}

// The test of pass `iteration`: the rounded sum for the first 30, then a
// margin of 2^32.
bool Negligible(Extended t, Narrowed bidiagNorm, int iteration) {
  if (iteration > OrdinaryPasses) return Abs(t) * 4294967296.0L <= Extended(bidiagNorm);
  // Compared in Extended: narrowing the sum would call far larger values negligible.
  Extended sum = Abs(t) + bidiagNorm;
  return sum == Extended(bidiagNorm);
}

}  // namespace

// Every assignment to a Narrowed scalar below narrows; g and the matrix and
// vector elements keep the full Extended result. It must stay as it is:
// it is what the optimised svdcmp is held to.
void ReferenceSvdcmp(Matrix a, int m, int n, Vector w, Matrix v) {
  ProcedureScope scope("svdcmp");
  int length = m > n ? m : n;
  Vector superdiag;
  AllocVector(superdiag, length);
  Extended g = 0.0L;
  Narrowed scale = 0.0L;
  Narrowed bidiagNorm = 0.0L;
  Narrowed s, c, f, h, x, y, z;
  int l = 0;

  // Householder reduction to upper bidiagonal form.
  for (int i = 1; i <= n; ++i) {
    l = i + 1;
    superdiag[i] = scale * g;
    g = 0.0L;
    s = 0.0L;
    scale = 0.0L;
    if (i <= m) {
      for (int k = i; k <= m; ++k) scale = scale + Abs(a[k][i]);
      if (scale != 0) {
        for (int k = i; k <= m; ++k) {
          a[k][i] = a[k][i] / scale;
          s = s + a[k][i] * a[k][i];
        }
        f = a[i][i];
        g = -Sign(Sqrt(s), f);
        h = f * g - s;
        a[i][i] = f - g;
        for (int j = l; j <= n; ++j) {
          s = 0.0L;
          for (int k = i; k <= m; ++k) s = s + a[k][i] * a[k][j];
          f = s / h;
          for (int k = i; k <= m; ++k) a[k][j] = f * a[k][i] + a[k][j];
        }
        for (int k = i; k <= m; ++k) a[k][i] = scale * a[k][i];
      }
    }
    w[i] = scale * g;
    g = 0.0L;
    s = 0.0L;
    scale = 0.0L;
    if (i <= m && i != n) {
      for (int k = l; k <= n; ++k) scale = scale + Abs(a[i][k]);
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
        for (int j = l; j <= m; ++j) {
          s = 0.0L;
          for (int k = l; k <= n; ++k) s = s + a[j][k] * a[i][k];
          for (int k = l; k <= n; ++k) a[j][k] = s * superdiag[k] + a[j][k];
        }
        for (int k = l; k <= n; ++k) a[i][k] = scale * a[i][k];
      }
    }
    bidiagNorm = MaxOf(bidiagNorm, Abs(w[i]) + Abs(superdiag[i]));
  }

  // Accumulation of the right-hand transformations into v.
  for (int i = n; i >= 1; --i) {
    if (i < n) {
      if (g != 0.0L) {
        // Two divisions, in this order, rather than one by the product: it avoids underflow.
        for (int j = l; j <= n; ++j) v[j][i] = (a[i][j] / a[i][l]) / g;
        for (int j = l; j <= n; ++j) {
          s = 0.0L;
          for (int k = l; k <= n; ++k) s = s + a[i][k] * v[k][j];
          for (int k = l; k <= n; ++k) v[k][j] = s * v[k][i] + v[k][j];
        }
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
  for (int i = m < n ? m : n; i >= 1; --i) {
    l = i + 1;
    g = w[i];
    for (int j = l; j <= n; ++j) a[i][j] = 0.0L;
    if (g != 0.0L) {
      g = 1.0L / g;
      for (int j = l; j <= n; ++j) {
        s = 0.0L;
        for (int k = l; k <= m; ++k) s = s + a[k][i] * a[k][j];
        f = (s / a[i][i]) * g;
        for (int k = i; k <= m; ++k) a[k][j] = f * a[k][i] + a[k][j];
      }
      for (int j = i; j <= m; ++j) a[j][i] = a[j][i] * g;
    } else {
      for (int j = i; j <= m; ++j) a[j][i] = 0.0L;
    }
    a[i][i] = a[i][i] + 1.0L;
  }

  // Diagonalisation of the bidiagonal form by implicitly shifted QR steps.
  for (int k = n; k >= 1; --k) {
    for (int iteration = 1; iteration <= MaxIterations; ++iteration) {
      // superdiag[1] is always zero here, so the search stops at l = 1 at the latest.
      bool cancel = false;
      for (l = k; l >= 1; --l) {
        if (Negligible(superdiag[l], bidiagNorm, iteration)) break;
        if (l >= 2 && Negligible(w[l - 1], bidiagNorm, iteration)) {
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
          if (Negligible(f, bidiagNorm, iteration)) break;
          g = w[i];
          h = Hypotenuse(f, g);
          w[i] = h;
          h = 1.0L / h;
          c = h * g;
          s = -(f * h);
          for (int j = 1; j <= m; ++j) {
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
          for (int j = 1; j <= n; ++j) v[j][k] = -v[j][k];
        }
        break;
      }
      if (iteration == MaxIterations) {
        FailToConverge();
        FreeVector(superdiag, length);
        return;
      }

      // Shift from the bottom 2 x 2 minor.
      x = w[l];
      y = w[k - 1];
      g = superdiag[k - 1];
      h = superdiag[k];
      f = ((y - z) * (y + z) + (g - h) * (g + h)) / (2.0L * h * y);
      g = Hypotenuse(f, 1.0L);
      f = ((x - z) * (x + z) + h * ((y / (f + Sign(g, f))) - h)) / x;

      // QR step: chase the bulge down the block with plane rotations.
      c = 1.0L;
      s = 1.0L;
      for (int j = l; j <= k - 1; ++j) {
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
        for (int r = 1; r <= n; ++r) {
          x = v[r][j];
          z = v[r][i];
          v[r][j] = x * c + z * s;
          v[r][i] = -(x * s) + z * c;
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
        for (int r = 1; r <= m; ++r) {
          y = a[r][j];
          z = a[r][i];
          a[r][j] = y * c + z * s;
          a[r][i] = -(y * s) + z * c;
        }
      }
      superdiag[l] = 0.0L;
      superdiag[k] = f;
      w[k] = x;
    }
  }
  FreeVector(superdiag, length);
}

}  // namespace procrustes::test
