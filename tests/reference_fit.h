// An independent Procrustes fit and PROTEST in double precision, to check the program against.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace procrustes::test {

// A configuration: rows are observations, columns dimensions (indexed from 0).
using Table = std::vector<std::vector<double>>;

// The figures of the results file, computed by another method: column means
// subtracted and the total sum of squares scaled to 1 in double, and the
// singular values of XsᵀYs by a one-sided Jacobi SVD instead of Golub–Reinsch.
struct ReferenceFit {
  Table xs, ys;               // standardised reference and target
  std::vector<double> sigma;  // singular values of XsᵀYs, all >= 0
  bool fullRank = true;       // every singular value above rounding noise
  // H = Σ v_j u_jᵀ over the non-zero singular values: the orthogonal V·Uᵀ when
  // XsᵀYs has full rank, and the program's V·D·Uᵀ when a singular value is an
  // exact 0 (D then holds 0.0 for it).
  Table h;
  Table yr, e2;           // Ys·H and |Xs − Ys·H| element by element
  std::vector<double> e;  // Euclidean distance of each row pair
  // With both configurations of unit sum of squares and H orthogonal,
  // ‖Xs − Ys·H‖² = 1 + 1 − 2·tr(HᵀYsᵀXs), which is least at 2(1 − Σσ).
  double rss = 0;
  // 1 − (Σσ)²: the symmetric Procrustes statistic of two unit configurations.
  double m12 = 0;
};

ReferenceFit FitInDouble(const Table& x, const Table& y);

// The smallest residual sum of squares over orthogonal rotations, 2(1 − Σσ),
// of two configurations that are already standardised.
double StatisticInDouble(const Table& xs, const Table& ys);

// PROTEST written from its definition, sharing no code with the program: the
// linear congruential source from state 0, the exchange shuffle of row
// indices, and the double fit of each arrangement. `closest` receives the
// smallest |permuted − observed| over the arrangements that are not the
// observed row order, so a caller can tell that rounding cannot decide a count.
double ProbabilityInDouble(const Table& x, const Table& y, std::int32_t permutations,
                           double* closest);

// Values in [-10, 10] in steps of 1/64, which six decimals state exactly, so
// a configuration file gives the program the very numbers of the table.
Table RandomTable(int rows, int columns, unsigned seed);

// Rows of p values separated by blanks, each row ended by CR LF.
std::string ConfigurationText(const Table& t);

}  // namespace procrustes::test
