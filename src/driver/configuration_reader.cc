// One stream serves both files in turn; a short file leaves its missing values at 0.
#include "driver/configuration_reader.h"

#include "runtime/float_control.h"
#include "runtime/termination.h"
#include "runtime/text_file.h"

namespace procrustes {
namespace {

void ReadOne(TextFile& file, const std::string& name, std::int16_t n, std::int16_t p, Matrix m) {
  AssignName(file, name);
  OpenForReading(file);
  CheckIo();
  // Nothing but number conversions computes here: one masked setting serves them all.
  MaskedConversion masked;
  for (int i = 1; i <= n; ++i) {
    for (int j = 1; j <= p; ++j) {
      m[i][j] = ReadReal(file);
      EndStatement(file);
      CheckIo();
    }
    SkipLine(file);
    CheckIo();
  }
  CloseText(file);
  CheckIo();
}

}  // namespace

void ReadConfigurations(std::string referenceFileName, std::string targetFileName, std::int16_t n,
                        std::int16_t p, Matrix reference, Matrix target) {
  ProcedureScope scope("ReadConfigurations");
  TextFile file;
  ReadOne(file, referenceFileName, n, p, reference);
  ReadOne(file, targetFileName, n, p, target);
}

}  // namespace procrustes
