// Temporary: replaced by the number text forms.
#include "runtime/number_text.h"

namespace procrustes {

bool TextToInteger(const char*, int, std::int32_t* value) { *value = 0; return false; }
bool TextToReal(const char*, int, Extended* value) { *value = 0; return false; }
Extended ScaleByPowerOfTen(Extended value, std::int16_t) { return value; }
std::string RealToText(Extended, std::int16_t) { return "?"; }

}  // namespace procrustes
