// The double-precision Procrustes fit and PROTEST that the program's results are checked against.
#include "reference_fit.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <random>

namespace procrustes::test {
namespace {

// CrossProductOf, JacobiSvd and FitInDouble add into such tables with +=, so the zero start is
// part of their results.
Table Zeros(std::size_t rows, std::size_t columns) {
  return Table(rows, std::vector<double>(columns, 0.0));
}

// Each column is centred on its own, but one scale divides the whole table, so the proportions
// between columns survive. The one-column table 1, 3 has mean 2 and total 2, and becomes -0.7071,
// 0.7071. It needs at least one row, and rows that are not all equal, or the scale is 0.
Table Standardized(const Table& x) {
  std::size_t n = x.size(), p = x[0].size();
  Table z = x;
  double total = 0;
  for (std::size_t j = 0; j < p; ++j) {
    double mean = 0;
    for (std::size_t i = 0; i < n; ++i) mean += x[i][j];
    mean /= static_cast<double>(n);
    for (std::size_t i = 0; i < n; ++i) {
      z[i][j] -= mean;
      total += z[i][j] * z[i][j];
    }
  }
  double scale = std::sqrt(total);
  for (auto& row : z)
    for (double& v : row) v /= scale;
  return z;
}

// C = AᵀB for two n × p tables.
Table CrossProductOf(const Table& a, const Table& b) {
  // The shape is taken from a alone; b must have at least as many rows and columns.
  std::size_t n = a.size(), p = a[0].size();
  Table c = Zeros(p, p);
  for (std::size_t i = 0; i < p; ++i)
    for (std::size_t j = 0; j < p; ++j)
      for (std::size_t k = 0; k < n; ++k) c[i][j] += a[k][i] * b[k][j];
  return c;
}

// The input equals u·diag(sigma)·vᵀ. The values stay in the column order the rotations leave, not
// sorted by size, so sigma[j] belongs with column j of u and v.
struct Svd {
  Table u, v;  // columns are the singular vectors; u's column is 0 where sigma is
  std::vector<double> sigma;
};

// One-sided Jacobi (Hestenes): plane rotations on the right make the columns
// of A·V mutually orthogonal; their lengths are then the singular values.
Svd JacobiSvd(const Table& c) {
  std::size_t p = c.size();
  Table a = c;
  Table v = Zeros(p, p);
  for (std::size_t i = 0; i < p; ++i) v[i][i] = 1.0;
  for (int sweep = 0; sweep < 100; ++sweep) {
    bool rotated = false;
    for (std::size_t i = 0; i + 1 < p; ++i)
      for (std::size_t j = i + 1; j < p; ++j) {
        double alpha = 0, beta = 0, gamma = 0;
        for (std::size_t k = 0; k < p; ++k) {
          alpha += a[k][i] * a[k][i];
          beta += a[k][j] * a[k][j];
          gamma += a[k][i] * a[k][j];
        }
        // Columns already orthogonal to rounding are skipped, which also keeps a zero gamma out of
        // the division for zeta.
        if (gamma == 0 || std::fabs(gamma) <= 1e-15 * std::sqrt(alpha * beta)) continue;
        rotated = true;
        double zeta = (beta - alpha) / (2 * gamma);
        // The smaller root of t² + 2·zeta·t − 1 = 0, so the angle is at most 45 degrees. With
        // alpha = beta = 1 and gamma = 0.5, zeta is 0, t is 1 and cs = sn = 0.7071, and the new
        // columns have dot product 0.
        double t = (zeta >= 0 ? 1.0 : -1.0) / (std::fabs(zeta) + std::sqrt(1 + zeta * zeta));
        double cs = 1 / std::sqrt(1 + t * t), sn = cs * t;
        for (std::size_t k = 0; k < p; ++k) {
          double ai = a[k][i], aj = a[k][j];
          a[k][i] = cs * ai - sn * aj;
          a[k][j] = sn * ai + cs * aj;
          // V takes the same rotation as a, which keeps a = c·V true after every step.
          double vi = v[k][i], vj = v[k][j];
          v[k][i] = cs * vi - sn * vj;
          v[k][j] = sn * vi + cs * vj;
        }
      }
    // A rotation can disturb pairs already made orthogonal, so only a full sweep without one ends
    // the search early.
    if (!rotated) break;
  }
  Svd s{Zeros(p, p), v, std::vector<double>(p, 0.0)};
  for (std::size_t j = 0; j < p; ++j) {
    double length = 0;
    for (std::size_t k = 0; k < p; ++k) length += a[k][j] * a[k][j];
    s.sigma[j] = std::sqrt(length);
    if (s.sigma[j] > 0)
      for (std::size_t k = 0; k < p; ++k) s.u[k][j] = a[k][j] / s.sigma[j];
  }
  return s;
}

// Singular values below this are rounding noise of a rank-deficient C.
constexpr double Noise = 1e-12;

double SumOf(const std::vector<double>& values) {
  double sum = 0;
  for (double v : values) sum += v;
  return sum;
}

// Unsigned arithmetic wraps modulo 2^32. State 0 gives 1, whose fraction is just above 0.5.
std::uint32_t NextState(std::uint32_t state) { return state * 134775813u + 1u; }

// The draw in [0, 1): the state with its top bit inverted, over 2^32.
double FractionOf(std::uint32_t state) {
  return static_cast<double>(state ^ 0x80000000u) / 4294967296.0;
}

// Exchange shuffle of 1..n from the end; rint rounds m·r (exact in double:
// 15 + 32 bits) to the nearest integer, ties to even.
std::vector<int> ShuffledOrder(int n, std::uint32_t& state) {
  std::vector<int> idx(static_cast<std::size_t>(n) + 1);
  for (int i = 1; i <= n; ++i) idx[static_cast<std::size_t>(i)] = i;
  for (int i = 1; i <= n - 1; ++i) {
    int m = n - i + 1;
    state = NextState(state);
    // For m = 4 and a fraction just above 0.5, the product rounds to 2 and k is 3. A product that
    // rounds up to m would give m + 1, which the next line brings back to m.
    int k = static_cast<int>(std::rint(m * FractionOf(state))) + 1;
    if (k > m) k = m;
    std::swap(idx[static_cast<std::size_t>(m)], idx[static_cast<std::size_t>(k)]);
  }
  return idx;
}

}  // namespace

// The cross product's SVD gives H, H turns ys into yr, and the residuals come from xs − yr. The
// rss and m12 figures come from the singular values instead: a trace of 0.8 gives 0.4 and 0.36.
ReferenceFit FitInDouble(const Table& x, const Table& y) {
  ReferenceFit f;
  f.xs = Standardized(x);
  f.ys = Standardized(y);
  std::size_t n = x.size(), p = x[0].size();
  Svd s = JacobiSvd(CrossProductOf(f.xs, f.ys));
  f.sigma = s.sigma;
  f.h = Zeros(p, p);
  for (std::size_t j = 0; j < p; ++j) {
    // A direction with no real singular value has no reliable vectors, so it adds nothing to H,
    // which is then not orthogonal.
    if (s.sigma[j] <= Noise) {
      f.fullRank = false;
      continue;
    }
    for (std::size_t a = 0; a < p; ++a)
      for (std::size_t b = 0; b < p; ++b) f.h[a][b] += s.v[a][j] * s.u[b][j];
  }
  f.yr = Zeros(n, p);
  f.e2 = Zeros(n, p);
  f.e.assign(n, 0.0);
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < p; ++j) {
      for (std::size_t k = 0; k < p; ++k) f.yr[i][j] += f.ys[i][k] * f.h[k][j];
      double d = f.xs[i][j] - f.yr[i][j];
      f.e2[i][j] = std::fabs(d);
      f.e[i] += d * d;
    }
    f.e[i] = std::sqrt(f.e[i]);
  }
  double trace = SumOf(f.sigma);
  f.rss = 2 * (1 - trace);
  f.m12 = 1 - trace * trace;
  return f;
}

double StatisticInDouble(const Table& xs, const Table& ys) {
  return 2 * (1 - SumOf(JacobiSvd(CrossProductOf(xs, ys)).sigma));
}

double ProbabilityInDouble(const Table& x, const Table& y, std::int32_t permutations,
                           double* closest) {
  // Reordering rows changes neither column means nor the total sum of squares, so one
  // standardisation serves every arrangement.
  Table xs = Standardized(x), ys = Standardized(y);
  double observed = StatisticInDouble(xs, ys);
  int n = static_cast<int>(x.size());
  std::uint32_t state = 0;
  // The observed arrangement counts as one of the permutations, so the loop makes one shuffle
  // fewer: with 1000 permutations and 49 shuffles at least as good, the result is 50 / 1000 =
  // 0.05.
  std::int32_t count = 1;
  *closest = std::numeric_limits<double>::infinity();
  for (std::int32_t i = 1; i < permutations; ++i) {
    // Each shuffle starts again from 1..n, while state runs on from the previous one.
    std::vector<int> idx = ShuffledOrder(n, state);
    Table z = ys;
    bool ownOrder = true;
    for (int r = 1; r <= n; ++r) {
      z[static_cast<std::size_t>(r - 1)] =
          ys[static_cast<std::size_t>(idx[static_cast<std::size_t>(r)] - 1)];
      ownOrder = ownOrder && idx[static_cast<std::size_t>(r)] == r;
    }
    double permuted = StatisticInDouble(xs, z);
    // The observed order gives the observed statistic again, which counts.
    if (ownOrder || permuted <= observed) ++count;
    // Stays infinite when no arrangement differs from the observed order.
    if (!ownOrder) *closest = std::fmin(*closest, std::fabs(permuted - observed));
  }
  return static_cast<double>(count) / permutations;
}

Table RandomTable(int rows, int columns, unsigned seed) {
  std::mt19937 random(seed);
  // Multiples of 1/64: exact in binary and in a short decimal text.
  std::uniform_int_distribution<int> steps(-640, 640);
  Table t = Zeros(static_cast<std::size_t>(rows), static_cast<std::size_t>(columns));
  for (auto& row : t)
    for (double& v : row) v = steps(random) / 64.0;
  return t;
}

std::string ConfigurationText(const Table& t) {
  std::string text;
  char number[32];
  for (const auto& row : t) {
    for (std::size_t j = 0; j < row.size(); ++j) {
      std::snprintf(number, sizeof number, j == 0 ? "%.6f" : " %.6f", row[j]);
      text += number;
    }
    text += "\r\n";
  }
  return text;
}

}  // namespace procrustes::test
