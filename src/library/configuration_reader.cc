// One stream serves both files in turn; a short file leaves its missing values at 0.
#include "library/configuration_reader.h"

#include "arithmetic/float_control.h"
#include "system/run_error.h"
#include "system/shown_text.h"
#include "system/termination.h"
#include "system/text_file.h"

namespace procrustes {
namespace {

// The layouts the reader accepts without a failure but a user would not guess,
// each said once per file.
struct Noted {
  bool shortRow = false;
  bool extraValues = false;
  bool shortFile = false;
};

[[noreturn]] void FailOnValue(TextFile& file, int j) {
  RaiseRunError(InvalidNumericFormat, CurrentProcedure,
                FileLabel(file) + ", line " + std::to_string(StreamOf(file).line) + ", value " +
                    std::to_string(j) + ": " + InvalidTokenWords(PendingIoToken, MaxRealLength));
}

// Called at the first missing value, so i - 1 rows and j - 1 values of row i were read. For a file
// of 1 2 and then 3, with n = 3 and p = 2, that is i = 2, j = 2: one row and one value.
void WarnShortFile(TextFile& file, int i, int j, int n, int p) {
  std::string read = Counted(i - 1, "row");
  if (j > 1) read += " and " + Counted(j - 1, "value");
  Warn(FileLabel(file) + " ends after " + read + ", of the " + Counted(n, "row") + " of " +
       Counted(p, "value") + " asked for: the missing values are taken as 0");
}

void WarnShortRow(TextFile& file, int i, int p, std::int64_t rowLine, std::int64_t line) {
  Warn(FileLabel(file) + ", line " + std::to_string(rowLine) + " holds fewer than " +
       Counted(p, "value") + ": row " + std::to_string(i) + " continues on line " +
       std::to_string(line));
}

void WarnExtraValues(TextFile& file, int i, int p, std::int64_t line) {
  Warn(FileLabel(file) + ", line " + std::to_string(line) + ": values after the " +
       Counted(p, "value") + " of row " + std::to_string(i) +
       " are ignored, here and on any later line");
}

void ReadOne(TextFile& file, const std::string& name, const char* role, int n,
             int p, Matrix m) {
  AssignName(file, name, role);
  OpenForReading(file);
  CheckIo();
  // Nothing but number conversions computes here: one masked setting serves them all.
  MaskedConversion masked;
  // The line number and the end-of-input state are taken from this stream, not from file itself.
  TextFile& stream = StreamOf(file);
  Noted noted;
  for (int i = 1; i <= n; ++i) {
    std::int64_t rowLine = 0;
    for (int j = 1; j <= p; ++j) {
      m[i][j] = ReadReal(file);
      EndStatement(file);
      // Must come before CheckIo, so that the failure names the file, line, value and token. Here
      // j counts within the row, not within the line.
      if (PendingIoError == InvalidNumericFormat) FailOnValue(file, j);
      CheckIo();
      // The loops go on past the end, so every remaining element is still assigned; the flag keeps
      // this to one warning.
      if (stream.exhausted) {
        if (!noted.shortFile) WarnShortFile(file, i, j, n, p);
        noted.shortFile = true;
      } else {
        if (j > 1 && stream.line != rowLine && !noted.shortRow) {
          WarnShortRow(file, i, p, rowLine, stream.line);
          noted.shortRow = true;
        }
        rowLine = stream.line;
      }
    }
    // Taken before SkipLine moves on, so the warning names the line that holds the extra values.
    // With p of 0, whole lines are skipped by design and nothing is said.
    std::int64_t lastLine = stream.line;
    if (SkipLine(file) && p > 0 && !noted.extraValues) {
      WarnExtraValues(file, i, p, lastLine);
      noted.extraValues = true;
    }
    CheckIo();
  }
  CloseText(file);
  CheckIo();
}

}  // namespace

void ReadConfigurations(std::string referenceFileName, std::string targetFileName, int n,
                        int p, Matrix reference, Matrix target) {
  ProcedureScope scope("ReadConfigurations");
  TextFile file;
  ReadOne(file, referenceFileName, "the reference configuration", n, p, reference);
  // Starts only after the reference has been read and closed; a failure there leaves the target
  // matrix untouched.
  ReadOne(file, targetFileName, "the target configuration", n, p, target);
}

void ReadConfiguration(const std::string& fileName, const char* role, int n,
                       int p, Matrix m) {
  // The same name as in the two-file call, so failures are reported alike from either.
  ProcedureScope scope("ReadConfigurations");
  TextFile file;
  ReadOne(file, fileName, role, n, p, m);
}

}  // namespace procrustes
