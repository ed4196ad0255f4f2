// Allocation and release of Matrix, Vector and IndexVector blocks.
#include "matrix/storage.h"

#include "system/heap.h"
#include "system/termination.h"

namespace procrustes {
namespace {

std::size_t ElementBytes(std::int16_t n) {
  return (static_cast<std::size_t>(n) + 1) * sizeof(Extended);
}

}  // namespace

void AllocMatrix(Matrix& m, std::int16_t rows, std::int16_t columns) {
  if (rows < 0 || rows > MaxMatrixRows || columns < 0 || columns > MaxMatrixColumns) {
    m = nullptr;
    return;
  }
  ProcedureScope scope("AllocMatrix");
  m = static_cast<Matrix>(AllocateBlock((static_cast<std::size_t>(rows) + 1) * sizeof(Extended*)));
  for (int i = 0; i <= rows; ++i)
    m[i] = static_cast<Extended*>(AllocateBlock(ElementBytes(columns)));
  for (int i = 0; i <= rows; ++i)
    for (int j = 0; j <= columns; ++j) m[i][j] = 0.0L;
}

void AllocVector(Vector& v, std::int16_t n) {
  if (n < 0 || n > MaxVectorLength) {
    v = nullptr;
    return;
  }
  ProcedureScope scope("AllocVector");
  v = static_cast<Vector>(AllocateBlock(ElementBytes(n)));
  for (int i = 0; i <= n; ++i) v[i] = 0.0L;
}

void AllocIndexVector(IndexVector& v, std::int16_t n) {
  if (n < 0 || n > MaxIndexVectorLength) {
    v = nullptr;
    return;
  }
  ProcedureScope scope("AllocIndexVector");
  v = static_cast<IndexVector>(
      AllocateBlock((static_cast<std::size_t>(n) + 1) * sizeof(std::int16_t)));
  for (int i = 0; i <= n; ++i) v[i] = 0;
}

void FreeMatrix(Matrix& m, std::int16_t rows, std::int16_t columns) {
  if (m == nullptr) return;
  for (int i = rows; i >= 0; --i) ReleaseBlock(m[i], ElementBytes(columns));
  ReleaseBlock(m, (static_cast<std::size_t>(rows) + 1) * sizeof(Extended*));
  m = nullptr;
}

void FreeVector(Vector& v, std::int16_t n) {
  if (v == nullptr) return;
  ReleaseBlock(v, ElementBytes(n));
  v = nullptr;
}

void FreeIndexVector(IndexVector& v, std::int16_t n) {
  if (v == nullptr) return;
  ReleaseBlock(v, (static_cast<std::size_t>(n) + 1) * sizeof(std::int16_t));
  v = nullptr;
}

}  // namespace procrustes
