// Reading the reference and target configurations: n lines of p reals each.
#pragma once

#include <cstdint>
#include <string>

#include "matrix/storage.h"

namespace procrustes {

void ReadConfigurations(std::string referenceFileName, std::string targetFileName, std::int16_t n,
                        std::int16_t p, Matrix reference, Matrix target);

}  // namespace procrustes
