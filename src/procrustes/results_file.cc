// The blocks and summary lines of the results file, each number in a field of 8 with 4 decimals.
#include "procrustes/results_file.h"

#include "system/termination.h"

namespace procrustes {
namespace {

void TextLine(TextFile& file, const char* text) {
  WriteString(file, text, 0);
  WriteLineEnd(file);
  CheckIo();
}

void EmptyLine(TextFile& file) {
  WriteLineEnd(file);
  CheckIo();
}

// The next formed text, as WriteReal would write it in a field of 8.
void NumberItem(TextFile& file, NumberTexts& texts, std::size_t& next) {
  // Moving next on after every number means the texts are used strictly in sequence, with nothing
  // here matching a text to its cell.
  WriteString(file, NumberText(texts, next++), 8);
}

// Writes rows x p numbers, taking them from texts at next and leaving next at the following
// block's first text.
void MatrixBlock(TextFile& file, const char* heading, NumberTexts& texts, std::size_t& next,
                 int rows, int p) {
  TextLine(file, heading);
  EmptyLine(file);
  for (int i = 1; i <= rows; ++i) {
    for (int j = 1; j <= p; ++j) {
      NumberItem(file, texts, next);
      // The last number of a row gets the line end instead of EndStatement, so each matrix row
      // fills one line.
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

std::vector<Extended> BlockNumbers(const FitWork& k, int n, int p) {
  std::vector<Extended> values;
  // p² numbers for H, n·p for each of three matrices and n residuals: with n = 4 and p = 2, 4 + 4
  // · 7 = 32.
  values.reserve(static_cast<std::size_t>(p) * p + static_cast<std::size_t>(n) * (3 * p + 1));
  const struct {
    Matrix m;
    int rows;
  } blocks[] = {{k.h, p}, {k.xs, n}, {k.yr, n}, {k.e2, n}};
  for (const auto& block : blocks)
    for (int i = 1; i <= block.rows; ++i)
      for (int j = 1; j <= p; ++j) values.push_back(block.m[i][j]);
  for (int i = 1; i <= n; ++i) values.push_back(k.e[i]);
  return values;
}

// n and p must be those given to BlockNumbers, since positions alone tie texts to blocks. With n =
// 4 and p = 2, H takes texts 0 to 3, the three matrices 4 to 27 and the last residuals 28 to 31.
void WriteBlocks(TextFile& file, NumberTexts& texts, int n, int p) {
  std::size_t next = 0;
  MatrixBlock(file, " rotational matrix H: ", texts, next, p, p);
  MatrixBlock(file, " coordinates for the reference matrix: ", texts, next, n, p);
  MatrixBlock(file, " coordinates for the rotated matrix: ", texts, next, n, p);
  MatrixBlock(file, " Residuals per dimension: ", texts, next, n, p);
  TextLine(file, " Residuals for all dimensions: ");
  EmptyLine(file);
  for (int i = 1; i <= n; ++i) {
    NumberItem(file, texts, next);
    WriteLineEnd(file);
    CheckIo();
  }
  EmptyLine(file);
}

void WriteSummary(TextFile& file, Real48 rss, Real48 m12) {
  TextLine(file, " Summary: ");
  EmptyLine(file);
  SummaryLine(file, " residual sum of squares : ", rss);
  SummaryLine(file, " m12                     : ", m12);
}

void WriteProbability(TextFile& file, Extended probability) {
  SummaryLine(file, " Probability of Rejection: ", probability);
}

}  // namespace procrustes
