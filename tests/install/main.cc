// An outside caller of the installed library: m12 of two configuration files by
// procrustes::Analyze, against the same fit in plain double precision.
// Usage: consumer REFERENCE TARGET; status 0 when they agree.
#include <cmath>
#include <cstdio>
#include <vector>

#include "library/data_file.h"
#include "library/procrustes.h"

namespace {

using Columns = std::vector<std::vector<double>>;  // [column][row]

// Centred, then scaled to a total sum of squares of 1.
Columns Standardised(const procrustes::Configuration& c) {
  Columns x(static_cast<std::size_t>(c.columns), std::vector<double>(static_cast<std::size_t>(c.rows)));
  double total = 0;
  for (std::size_t j = 0; j < x.size(); ++j) {
    double mean = 0;
    for (std::size_t i = 0; i < x[j].size(); ++i)
      mean += x[j][i] = static_cast<double>(c.values[i * x.size() + j]);
    mean /= static_cast<double>(x[j].size());
    for (double& v : x[j]) total += (v -= mean) * v;
  }
  for (auto& column : x)
    for (double& v : column) v /= std::sqrt(total);
  return x;
}

// The sum of the singular values of M (p x p): the square roots of the eigenvalues of M'M, by
// cyclic Jacobi rotations.
double TraceNorm(std::vector<std::vector<double>> m) {
  const std::size_t p = m.size();
  std::vector<std::vector<double>> a(p, std::vector<double>(p, 0));
  for (std::size_t i = 0; i < p; ++i)
    for (std::size_t j = 0; j < p; ++j)
      for (std::size_t k = 0; k < p; ++k) a[i][j] += m[k][i] * m[k][j];
  for (int sweep = 0; sweep < 100; ++sweep) {
    double off = 0;
    for (std::size_t i = 0; i < p; ++i)
      for (std::size_t j = i + 1; j < p; ++j) off += a[i][j] * a[i][j];
    if (off < 1e-300) break;
    for (std::size_t i = 0; i < p; ++i)
      for (std::size_t j = i + 1; j < p; ++j) {
        if (a[i][j] == 0) continue;
        const double theta = (a[j][j] - a[i][i]) / (2 * a[i][j]);
        const double t = (theta >= 0 ? 1 : -1) / (std::fabs(theta) + std::sqrt(theta * theta + 1));
        const double c = 1 / std::sqrt(t * t + 1), s = t * c;
        for (std::size_t k = 0; k < p; ++k) {
          const double aki = a[k][i], akj = a[k][j];
          a[k][i] = c * aki - s * akj, a[k][j] = s * aki + c * akj;
        }
        for (std::size_t k = 0; k < p; ++k) {
          const double aik = a[i][k], ajk = a[j][k];
          a[i][k] = c * aik - s * ajk, a[j][k] = s * aik + c * ajk;
        }
      }
  }
  double sum = 0;
  for (std::size_t i = 0; i < p; ++i) sum += std::sqrt(std::fmax(a[i][i], 0));
  return sum;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: consumer REFERENCE TARGET\n");
    return 64;
  }
  try {
    procrustes::AnalysisRequest request;
    request.reference = procrustes::ReadDataFile(argv[1]);
    request.target = procrustes::ReadDataFile(argv[2]);
    request.arrangements = 100;
    const procrustes::AnalysisResult result = procrustes::Analyze(request);

    const Columns x = Standardised(request.reference), y = Standardised(request.target);
    std::vector<std::vector<double>> m(x.size(), std::vector<double>(x.size(), 0));
    for (std::size_t i = 0; i < x.size(); ++i)
      for (std::size_t j = 0; j < x.size(); ++j)
        for (std::size_t k = 0; k < x[i].size(); ++k) m[i][j] += x[i][k] * y[j][k];
    const double s = TraceNorm(m), m12 = 1 - s * s;
    const double got = static_cast<double>(result.m12);
    std::printf("m12 %.17g (library) %.17g (double); probability %.17g\n", got, m12,
                static_cast<double>(result.probability));
    // The library's m12 is a Real48 (40-bit significand): 1e-11 is well above its rounding.
    if (!(std::fabs(got - m12) <= 1e-11)) return 1;
    if (!(result.probability > 0 && result.probability <= 1)) return 1;
    return 0;
  } catch (const procrustes::Error& failure) {
    std::fprintf(stderr, "consumer: %s\n", failure.what());
    return 2;
  }
}
