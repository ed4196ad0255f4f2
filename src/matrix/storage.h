// Heap storage of matrices and vectors: zero-filled, indexed from 0, used from 1.
#pragma once

#include <cstddef>
#include <cstdint>

#include "arithmetic/extended.h"

namespace procrustes {

using Matrix = Extended**;  // row table into one block of the matrix's elements
using Vector = Extended*;
using IndexVector = int*;

// The most rows, and columns, of a configuration the dialogue analyses, and
// the most rows the analysis centres by the product with the centring matrix;
// above it columns are centred on their means (procrustes/standardize.h).
constexpr int DialogueMostCount = 6552;

// The bytes AllocMatrix takes for rows x columns: the row table and the
// elements, so that a caller can know a request's size before making it.
std::uint64_t MatrixBytes(std::int64_t rows, std::int64_t columns);

// A negative size gives a null reference, silently; a block the heap cannot
// give ends the call with 203.
void AllocMatrix(Matrix& m, int rows, int columns);
void AllocVector(Vector& v, int n);
void AllocIndexVector(IndexVector& v, int n);
void FreeMatrix(Matrix& m, int rows, int columns);
void FreeVector(Vector& v, int n);
void FreeIndexVector(IndexVector& v, int n);

}  // namespace procrustes
