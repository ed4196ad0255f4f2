// Placeholder until the rotation fit lands.
#include "procrustes/analyze.h"

namespace procrustes {

void AnalyzeAndReport(Matrix&, Matrix&, std::int16_t, std::int16_t, std::int16_t, std::string) {}

}  // namespace procrustes
