// AnalyzeAndReport: the rotation fit, the results file and, when asked, the permutation test.
#include "procrustes/analyze.h"

#include <string>
#include <vector>

#include "matrix/products.h"
#include "matrix/real48.h"
#include "procrustes/fit.h"
#include "procrustes/standardize.h"
#include "protest/protest.h"
#include "runtime/parallel.h"
#include "runtime/parallel_text.h"
#include "runtime/termination.h"
#include "runtime/text_file.h"
#include "svd/svdcmp.h"

namespace procrustes {
namespace {

struct Work {
  Matrix c, xs, ys, xsT;
  Vector w;
  Matrix v, d, vd, ut, h, yr, e2;
  Vector e;
  std::int32_t messages;  // non-convergence messages of the fit's decomposition
};

void Allocate(Work& k, std::int16_t n, std::int16_t p) {
  AllocMatrix(k.c, p, p);
  AllocMatrix(k.xs, n, p);
  AllocMatrix(k.ys, n, p);
  AllocMatrix(k.xsT, p, n);
  AllocVector(k.w, p);
  AllocMatrix(k.v, p, p);
  AllocMatrix(k.d, p, p);
  AllocMatrix(k.vd, p, p);
  AllocMatrix(k.ut, p, p);
  AllocMatrix(k.h, p, p);
  AllocMatrix(k.yr, n, p);
  AllocMatrix(k.e2, n, p);
  AllocVector(k.e, n);
}

void Free(Work& k, std::int16_t n, std::int16_t p) {
  FreeMatrix(k.c, p, p);
  FreeMatrix(k.xs, n, p);
  FreeMatrix(k.ys, n, p);
  FreeMatrix(k.xsT, p, n);
  FreeVector(k.w, p);
  FreeMatrix(k.v, p, p);
  FreeMatrix(k.d, p, p);
  FreeMatrix(k.vd, p, p);
  FreeMatrix(k.ut, p, p);
  FreeMatrix(k.h, p, p);
  FreeMatrix(k.yr, n, p);
  FreeMatrix(k.e2, n, p);
  FreeVector(k.e, n);
}

void Fit(Work& k, Matrix x, Matrix y, std::int16_t n, std::int16_t p) {
  Standardize(x, k.xs, n, p);
  Standardize(y, k.ys, n, p);
  TransposeRect(k.xs, k.xsT, n, p);
  CrossProduct(k.xsT, k.ys, k.c, n, p);
  std::int32_t before = NoConvergenceReports;
  svdcmp(k.c, p, p, k.w, k.v);
  k.messages = NoConvergenceReports - before;
  // Two tests: a singular value of exactly 0 keeps the 0.0 of the allocation.
  for (int i = 1; i <= p; ++i) {
    if (k.w[i] < 0.0L) k.d[i][i] = -1.0L;
    if (k.w[i] > 0.0L) k.d[i][i] = 1.0L;
  }
  MultiplySquare(k.v, k.d, k.vd, p);
  TransposeSquare(k.c, k.ut, p);
  MultiplySquare(k.vd, k.ut, k.h, p);
  MultiplyRect(k.ys, k.h, k.yr, n, p, p);
  for (int i = 1; i <= n; ++i) {
    for (int j = 1; j <= p; ++j) {
      Extended d = k.xs[i][j] - k.yr[i][j];
      k.e2[i][j] = __builtin_sqrtl(d * d);
      k.e[i] = d * d + k.e[i];
    }
    k.e[i] = __builtin_sqrtl(k.e[i]);
  }
}

void TextLine(TextFile& file, const char* text) {
  WriteString(file, text, 0);
  WriteLineEnd(file);
  CheckIo();
}

void EmptyLine(TextFile& file) {
  WriteLineEnd(file);
  CheckIo();
}

// The numbers of the blocks in the order they are written: H, the reference,
// the rotated target and the residuals per dimension, row by row, then the
// residuals for all dimensions.
std::vector<Extended> BlockNumbers(const Work& k, std::int16_t n, std::int16_t p) {
  std::vector<Extended> values;
  values.reserve(static_cast<std::size_t>(p) * p + static_cast<std::size_t>(n) * (3 * p + 1));
  const struct {
    Matrix m;
    std::int16_t rows;
  } blocks[] = {{k.h, p}, {k.xs, n}, {k.yr, n}, {k.e2, n}};
  for (const auto& block : blocks)
    for (int i = 1; i <= block.rows; ++i)
      for (int j = 1; j <= p; ++j) values.push_back(block.m[i][j]);
  for (int i = 1; i <= n; ++i) values.push_back(k.e[i]);
  return values;
}

// The next formed text, as WriteReal would write it in a field of 8.
void NumberItem(TextFile& file, NumberTexts& texts, std::size_t& next) {
  WriteString(file, NumberText(texts, next++), 8);
}

// Fewer texts than this are formed sooner than the workers wake.
constexpr std::size_t ManyTexts = 2048;

void MatrixBlock(TextFile& file, const char* heading, NumberTexts& texts, std::size_t& next,
                 std::int16_t rows, std::int16_t p) {
  TextLine(file, heading);
  EmptyLine(file);
  for (int i = 1; i <= rows; ++i) {
    for (int j = 1; j <= p; ++j) {
      NumberItem(file, texts, next);
      if (j < p)
        EndStatement(file);
      else
        WriteLineEnd(file);
      CheckIo();
    }
  }
  EmptyLine(file);
}

void SummaryLine(TextFile& file, const char* label, Extended value) {
  WriteString(file, label, 0);
  WriteReal(file, value, 8, 4);
  WriteLineEnd(file);
  CheckIo();
}

}  // namespace

void AnalyzeAndReport(Matrix& reference, Matrix& target, std::int16_t n, std::int16_t p,
                      std::int16_t permutations, std::string resultsFileName) {
  ProcedureScope scope("AnalyzeAndReport");
  Work k;
  Allocate(k, n, p);
  Fit(k, reference, target, n, p);
  // Formed here, not after the coordinates are written, so the permutations
  // can be compared with it: the singular values of a cross-product of two
  // standardised configurations are at most p, so these sums cannot overflow
  // and moving them changes no failure.
  Real48 s = SumOfSingularValues(k.w, p);
  Real48 rss = ResidualSumOfSquares(s);
  // The texts of the blocks' numbers are formed ahead, in pieces: by this
  // thread as it writes them, and by the workers once they have nothing else
  // to do. Conversions cannot fail, so this changes nothing the run shows.
  NumberTexts texts;
  StartNumberTexts(texts, BlockNumbers(k, n, p), 4);
  std::size_t next = 0;

  // The permutations need nothing the file is written from: they start now,
  // on the other cores, and the test takes them in order after the m12 line.
  PermutationRun run;
  WorkerGroup textHelpers;
  if (permutations > 0) {
    run.data = MakeProtestData(k.xsT, k.ys, n, p);
    run.whenIdle = [&texts] { HelpWithNumberTexts(texts); };
    StartPermutations(run, permutations, rss);
  }
  // No permutation to compute: the workers take the texts at once.
  if (run.work.empty() && texts.values.size() >= ManyTexts)
    LaunchOnWorkers(textHelpers, UsableCores(), [&texts](int) { HelpWithNumberTexts(texts); });

  TextFile results;
  AssignName(results, resultsFileName);
  OpenForWriting(results);
  CheckIo();
  MatrixBlock(results, " rotational matrix H: ", texts, next, p, p);
  MatrixBlock(results, " coordinates for the reference matrix: ", texts, next, n, p);
  MatrixBlock(results, " coordinates for the rotated matrix: ", texts, next, n, p);
  MatrixBlock(results, " Residuals per dimension: ", texts, next, n, p);
  TextLine(results, " Residuals for all dimensions: ");
  EmptyLine(results);
  for (int i = 1; i <= n; ++i) {
    NumberItem(results, texts, next);
    WriteLineEnd(results);
    CheckIo();
  }
  EmptyLine(results);
  WaitForWorkers(textHelpers);

  Real48 m12 = 1.0L - s * s;
  TextLine(results, " Summary: ");
  EmptyLine(results);
  SummaryLine(results, " residual sum of squares : ", rss);
  SummaryLine(results, " m12                     : ", m12);
  // No test ran: NAN, for 0.0000 would read as highly significant and 1.0000 as a test.
  Extended probability = __builtin_nanl("");
  if (permutations > 0) probability = FinishProtest(run, k.messages, permutations);
  SummaryLine(results, " Probability of Rejection: ", probability);
  CloseText(results);
  CheckIo();
  Free(k, n, p);
}

}  // namespace procrustes
