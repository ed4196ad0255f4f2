// Reading the reference and target configurations the dialogue's way: n lines of p reals each,
// into the storage the analysis takes (Matrix, AllocMatrix, FreeMatrix; rows and columns from 1).
#pragma once

#include <cstdint>
#include <string>

#include "matrix/storage.h"

namespace procrustes {

void ReadConfigurations(std::string referenceFileName, std::string targetFileName, int n,
                        int p, Matrix reference, Matrix target);
// One of them, named in messages by its role ("the reference configuration").
void ReadConfiguration(const std::string& fileName, const char* role, int n,
                       int p, Matrix m);

}  // namespace procrustes
