// The console dialogue and the order of one run.
#include "driver/dialogue.h"

#include <cstdint>
#include <string>

#include "driver/configuration_reader.h"
#include "matrix/storage.h"
#include "library/procrustes.h"
#include "runtime/parallel.h"
#include "runtime/progress.h"
#include "runtime/run_error.h"
#include "runtime/termination.h"
#include "runtime/text_file.h"

namespace procrustes {
namespace {

std::string ReferenceFileName, TargetFileName, ResultsFileName;
std::int16_t ObservationCount = 0, DimensionCount = 0;
std::int32_t PermutationCount = 0;
Matrix ReferenceMatrix = nullptr, TargetMatrix = nullptr;

const char* const Rule = " ================================================================";

const char* const Banner[21] = {
    Rule,
    " procrustes 1.0: least-squares Procrustes fit and PROTEST",
    "",
    " If you publish a study incorporating the use of these routines,",
    " we would appreciate you notifying us of the reference so that",
    " we can maintain a bibliography of publications.",
    " Please email either:",
    "",
    " Help: README.md beside the program's sources, which explains",
    " the dialogue, the configuration files, the results and exit codes",
    Rule,
    "",
    "",
    " This programs runs a least square Procrustean fit ",
    " for two configurations to a reference ",
    " It also runs PROTEST, a permutation test for the fit ",
    " If you do not wish to run the test, please enter 0 ",
    " as the number of permutations",
    " all results are saved in the results file (text)",
    "",
    "",
};

void ConsoleLine(const std::string& text) {
  WriteString(StandardOutput, text, 0);
  WriteLineEnd(StandardOutput);
  CheckIo();
}

void Prompt(const char* text) {
  WriteString(StandardOutput, text, 0);
  EndStatement(StandardOutput);
  CheckIo();
}

std::string AskText(const char* prompt) {
  Prompt(prompt);
  std::string answer = ReadString(StandardInput, MaxNameLength);
  SkipLine(StandardInput);
  CheckIo();
  return answer;
}

std::int32_t AskInteger(const char* prompt) {
  Prompt(prompt);
  std::int32_t answer = ReadInteger(StandardInput);
  SkipLine(StandardInput);
  CheckIo();
  return answer;
}

std::int16_t Low16(std::int32_t value) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<std::uint32_t>(value)));
}

// The analysis needs a p x n transpose and a vector of n, which cannot exist
// beyond 6552; refuse before any storage or file is touched.
void RefuseCountAboveLimit(std::int16_t count, const char* what) {
  if (count <= MaxMatrixColumns) return;
  ConsoleLine(std::string(" Number of ") + what + " above 6552 cannot be analysed");
  RaiseRunError(HeapOverflow, CurrentProcedure);
}

// The message on the console, and the wait for Enter before the run goes on.
void SayNoConvergence(const std::string& message) {
  ConsoleLine(message);
  SkipLine(StandardInput);
  CheckIo();
}

}  // namespace

void RunProgram() {
  for (const char* line : Banner) ConsoleLine(line);
  ReferenceFileName = AskText(" Enter File Name for Reference Configuration: ");
  TargetFileName = AskText(" Enter File Name for Target Configuration   : ");
  ObservationCount = Low16(AskInteger(" Enter Number of Observations               : "));
  DimensionCount = Low16(AskInteger(" Enter Number of Dimensions                 : "));
  PermutationCount = AskInteger(" Enter Number of Permutations               : ");
  ResultsFileName = AskText(" Enter File Name for Results                : ");

  RefuseCountAboveLimit(ObservationCount, "Observations");
  RefuseCountAboveLimit(DimensionCount, "Dimensions");

  // The threads of the centring and the permutation test start while the files are read.
  StartWorkerPool();
  AllocMatrix(ReferenceMatrix, ObservationCount, DimensionCount);
  AllocMatrix(TargetMatrix, ObservationCount, DimensionCount);
  WriteLineEnd(StandardOutput);
  CheckIo();
  ConsoleLine(" Working.......");
  ReadConfigurations(ReferenceFileName, TargetFileName, ObservationCount, DimensionCount,
                     ReferenceMatrix, TargetMatrix);
  // The program calls the library as any caller does; a failure comes back
  // here and ends the run with the report it carries.
  try {
    ProgressLine progress("permutation test");
    AnalyzeToFile(ReferenceMatrix, TargetMatrix, ObservationCount, DimensionCount,
                  PermutationCount, ResultsFileName, SayNoConvergence,
                  [&progress](std::int64_t done, std::int64_t total) {
                    progress.Update(done, total);
                  });
  } catch (const Error& failure) {
    RaiseRunError(failure.code, failure.procedure.c_str(), failure.message);
  }
  FreeMatrix(ReferenceMatrix, ObservationCount, DimensionCount);
  FreeMatrix(TargetMatrix, ObservationCount, DimensionCount);
  WriteLineEnd(StandardOutput);
  CheckIo();
  ConsoleLine(" Finished ");
  TerminateProgram(0);
}

}  // namespace procrustes
