// Heap storage of matrices and vectors: zero-filled, indexed from 0, used from 1.
#pragma once

#include <cstdint>

#include "arithmetic/extended.h"

namespace procrustes {

using Matrix = Extended**;  // row table; each row a block of its own
using Vector = Extended*;
using IndexVector = std::int16_t*;

constexpr std::int16_t MaxMatrixRows = 16382;
constexpr std::int16_t MaxMatrixColumns = 6552;
constexpr std::int16_t MaxVectorLength = 6552;
constexpr std::int16_t MaxIndexVectorLength = 32766;

// A size outside the accepted range gives a null reference, silently.
void AllocMatrix(Matrix& m, std::int16_t rows, std::int16_t columns);
void AllocVector(Vector& v, std::int16_t n);
void AllocIndexVector(IndexVector& v, std::int16_t n);
void FreeMatrix(Matrix& m, std::int16_t rows, std::int16_t columns);
void FreeVector(Vector& v, std::int16_t n);
void FreeIndexVector(IndexVector& v, std::int16_t n);

}  // namespace procrustes
