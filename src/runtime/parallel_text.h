// The fixed-form texts of many numbers, formed on every core.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/extended.h"

namespace procrustes {

// RealToText(values[i], decimals) for every i. A conversion reads nothing but
// its value and cannot fail, so forming the texts ahead of the writing, in
// any order, gives the bytes of converting each as it is written.
std::vector<std::string> RealsToTexts(const std::vector<Extended>& values, std::int16_t decimals);

}  // namespace procrustes
