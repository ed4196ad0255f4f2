// The fit cases, with the hand derivations of those that have one.
#include "fit_cases.h"

namespace procrustes::test {
namespace {

Table Transformed(const Table& x, const std::vector<double>& scale, double shift) {
  Table y = x;
  for (auto& row : y)
    for (std::size_t j = 0; j < row.size(); ++j) row[j] = row[j] * scale[j] + shift;
  return y;
}

}  // namespace

OwnedMatrix::OwnedMatrix(const Table& t)
    : OwnedMatrix(static_cast<int>(t.size()), static_cast<int>(t[0].size())) {
  for (int i = 1; i <= rows; ++i)
    for (int j = 1; j <= columns; ++j)
      m[i][j] = t[static_cast<std::size_t>(i - 1)][static_cast<std::size_t>(j - 1)];
}

std::vector<FitCase> FitCases() {
  std::vector<FitCase> cases;
  Table x53 = RandomTable(5, 3, 11);
  // Standardising removes shift and a common scale, so Ys = Xs and H = I.
  cases.push_back({"identical target",
                   x53,
                   Transformed(x53, {3, 3, 3}, 1),
                   true,
                   {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
                   0,
                   0});
  // Column 2 negated: the mirror H = diag(1, -1, 1) fits exactly, since no
  // determinant correction keeps reflections out.
  cases.push_back({"mirrored target",
                   x53,
                   Transformed(x53, {2, -2, 2}, -1),
                   true,
                   {{1, 0, 0}, {0, -1, 0}, {0, 0, 1}},
                   0,
                   0});
  // p = 1: C is the correlation -1, so H = -1 and the fit is exact.
  cases.push_back({"p = 1, reversed",
                   {{1}, {2}, {3}, {4}, {10}},
                   {{5}, {3}, {1}, {-1}, {-13}},
                   true,
                   {{-1}},
                   0,
                   0});
  // p = 1 with centred columns (1, 1, -1, -1) and (1, -1, 1, -1): C = 0 exactly,
  // so w = 0, D = 0.0 and H = 0: Yr = 0, every residual is |Xs| = 1/2, S = 0,
  // RSS = 2 and m12 = 1.
  cases.push_back(
      {"p = 1, uncorrelated", {{1}, {1}, {-1}, {-1}}, {{1}, {-1}, {1}, {-1}}, true, {{0}}, 2, 1});
  // Columns a = (1, 1, -1, -1), b = (1, -1, 1, -1) for X and a, c = (1, -1, -1, 1)
  // for Y, mutually orthogonal, each of square sum 4, so Xs = X/√8, Ys = Y/√8
  // and C = XsᵀYs = diag(1/2, 0) exactly. The 0 keeps D[2][2] = 0.0, so H =
  // diag(1, 0), Yr = (a/√8, 0), E = (0, |b|/√8) = (0, 0.35355), e = 0.35355,
  // S = 1/2, RSS = 2(1 - 1/2) = 1 and m12 = 1 - 1/4 = 0.75.
  cases.push_back({"a singular value of exactly 0",
                   {{1, 1}, {1, -1}, {-1, 1}, {-1, -1}},
                   {{1, 1}, {1, -1}, {-1, -1}, {-1, 1}},
                   true,
                   {{1, 0}, {0, 0}},
                   1,
                   0.75});
  const int shapes[][2] = {{2, 1}, {3, 2},  {5, 3},  {4, 4}, {10, 1},
                           {8, 2}, {12, 5}, {30, 3}, {7, 6}};
  unsigned seed = 100;
  for (const auto& s : shapes) {
    cases.push_back({"random " + std::to_string(s[0]) + " x " + std::to_string(s[1]),
                     RandomTable(s[0], s[1], seed),
                     RandomTable(s[0], s[1], seed + 1),
                     false,
                     {},
                     0,
                     0});
    seed += 2;
  }
  // A target close to a rotated reference: small residuals, where m12 is most
  // sensitive to S.
  Table near = RandomTable(9, 3, 300);
  Table rotated = near;
  for (std::size_t i = 0; i < near.size(); ++i) {
    rotated[i][0] = 0.6 * near[i][0] - 0.8 * near[i][1] + near[i][2] / 1024;
    rotated[i][1] = 0.8 * near[i][0] + 0.6 * near[i][1];
    rotated[i][2] = near[i][2] - near[i][0] / 512;
  }
  cases.push_back({"nearly a rotation 9 x 3", near, rotated, false, {}, 0, 0});
  return cases;
}

}  // namespace procrustes::test
