// Configuration pairs for the fit tests (hand-worked cases, random shapes) and matrices to hold
// them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "matrix/storage.h"
#include "reference_fit.h"

namespace procrustes::test {

struct FitCase {
  std::string name;
  Table x, y;
  // Worked out by hand where `byHand`; the independent fit is the check for all.
  bool byHand = false;
  Table h;
  double rss = 0, m12 = 0;
};

std::vector<FitCase> FitCases();

// A Matrix of the program's storage that frees itself.
struct OwnedMatrix {
  Matrix m = nullptr;
  int rows, columns;
  OwnedMatrix(int r, int c) : rows(r), columns(c) {
    AllocMatrix(m, rows, columns);
  }
  explicit OwnedMatrix(const Table& t);  // the values exactly, in rows 1..n and columns 1..p
  ~OwnedMatrix() { FreeMatrix(m, rows, columns); }
  OwnedMatrix(const OwnedMatrix&) = delete;
  OwnedMatrix& operator=(const OwnedMatrix&) = delete;
};

}  // namespace procrustes::test
