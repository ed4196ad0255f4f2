// The console dialogue and the order of one run.
#include "dialogue/dialogue.h"

#include <cstdint>
#include <string>

#include "cli/progress.h"
#include "library/configuration_reader.h"
#include "library/console.h"
#include "library/messages.h"
#include "library/procrustes.h"
#include "library/version.h"

namespace procrustes {
namespace {

std::string ReferenceFileName, TargetFileName, ResultsFileName;
std::int16_t ObservationCount = 0, DimensionCount = 0;
std::int32_t PermutationCount = 0;
Matrix ReferenceMatrix = nullptr, TargetMatrix = nullptr;

const char* const Rule = " ================================================================";

const std::string Banner[21] = {
    Rule,
    std::string(" procrustes ") + ProgramVersion + ": least-squares Procrustes fit and PROTEST",
    "",
    " If you publish a study incorporating the use of these routines,",
    " we would appreciate you notifying us of the reference so that",
    " we can maintain a bibliography of publications.",
    " Please email either:",
    "",
    " the procrustes maintainers, at the address on the project page,",
    " or the issue tracker, at the address on the project page.",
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
  ConsoleWrite(text);
  ConsoleLineEnd();
  CheckIo();
}

void Prompt(const char* text) {
  ConsoleWrite(text);
  ConsoleEndStatement();
  CheckIo();
}

// The prompt as words name it: "Enter Number of Observations".
std::string PromptName(const char* prompt) {
  std::string name = prompt;
  std::size_t first = name.find_first_not_of(' ');
  std::size_t last = name.find_last_not_of(" :");
  return name.substr(first, last + 1 - first);
}

bool AnswersEnded = false;

// Said once: every later answer is then empty as well.
void NoteEndOfAnswers(const char* prompt) {
  if (AnswersEnded || !ConsoleInputEnded()) return;
  AnswersEnded = true;
  Warn("standard input ended before the answer to " + Quoted(PromptName(prompt)) +
       ": each missing answer is taken as empty (0 for a number, standard input or output for a "
       "file name)");
}

std::string AskText(const char* prompt) {
  Prompt(prompt);
  // One character more than a name can have: such a name is refused at its
  // opening, never cut. SkipLine examines the next byte in any case, so the
  // bytes consumed are those of a read of MaxNameAnswerLength.
  std::string answer = ConsoleReadString(MaxNameAnswerLength + 1);
  ConsoleSkipLine();
  CheckIo();
  NoteEndOfAnswers(prompt);
  return answer;
}

[[noreturn]] void FailOnAnswer(const char* prompt, const std::string& typed) {
  std::string words = "the answer to " + Quoted(PromptName(prompt));
  if (static_cast<int>(typed.size()) > MaxNumberAnswerLength)
    words += " is longer than " + std::to_string(MaxNumberAnswerLength) +
             " characters, too long for a number: " +
             Quoted(typed.substr(0, MaxNumberAnswerLength) + "...");
  else if (HasIntegerForm(typed.data(), static_cast<int>(typed.size())))
    words += " is beyond the 32-bit range (-2147483648 to 2147483647): " + Quoted(typed);
  else
    words += " is not a whole number: " + Quoted(typed);
  RaiseRunError(InvalidNumericFormat, CurrentProcedure, words);
}

constexpr std::int64_t BelowInt32 = -2147483649LL;
constexpr std::int64_t AboveInt32 = 2147483648LL;

// The answer read as ReadInteger reads it; a whole number beyond 32 bits comes
// back one past the end of the 32-bit range it left, for a count to refuse.
std::int64_t AskNumber(const char* prompt, std::string* typed) {
  Prompt(prompt);
  *typed = ConsoleReadNumberToken(MaxNumberAnswerLength);
  CheckIo();
  std::int64_t answer = 0;
  std::int32_t value = 0;
  int length = static_cast<int>(typed->size());
  if (length > MaxNumberAnswerLength || (length > 0 && !HasIntegerForm(typed->data(), length)))
    FailOnAnswer(prompt, *typed);
  if (length > 0 && TextToInteger(typed->data(), length, &value))
    answer = value;
  else if (length > 0)
    answer = (*typed)[0] == '-' ? BelowInt32 : AboveInt32;
  ConsoleSkipLine();
  CheckIo();
  NoteEndOfAnswers(prompt);
  return answer;
}

std::int32_t AskInteger(const char* prompt) {
  std::string typed;
  std::int64_t answer = AskNumber(prompt, &typed);
  if (answer == BelowInt32 || answer == AboveInt32) FailOnAnswer(prompt, typed);
  return static_cast<std::int32_t>(answer);
}

struct CountAnswer {
  std::int64_t value;
  std::string typed;
};

CountAnswer AskCount(const char* prompt) {
  CountAnswer count;
  count.value = AskNumber(prompt, &count.typed);
  return count;
}

// The analysis needs a p x n transpose and a vector of n, which cannot exist
// beyond 6552; below -32768 a count does not fit its 16 bits. Refused before
// any storage or file is touched, with the one line the console has for it.
std::int16_t CountInRange(const CountAnswer& count, const char* what, const char* name) {
  constexpr std::int64_t Least = -32768;
  if (count.value >= Least && count.value <= DialogueMostCount)
    return static_cast<std::int16_t>(count.value);
  ConsoleLine(std::string(" Number of ") + what + " above 6552 cannot be analysed");
  RaiseRunError(
      HeapOverflow, CurrentProcedure,
      std::string("the number of ") + name + " typed, " + count.typed +
          (count.value > DialogueMostCount ? ", is above 6552, the most the analysis can hold"
                                          : ", is below -32768, the least a count can hold"));
}

// The message on the console; the failure it announces follows at once.
void SayNoConvergence(const std::string& message) { ConsoleLine(message); }

}  // namespace

void RunProgram() {
  for (const std::string& line : Banner) ConsoleLine(line);
  ReferenceFileName = AskText(" Enter File Name for Reference Configuration: ");
  TargetFileName = AskText(" Enter File Name for Target Configuration   : ");
  CountAnswer observations = AskCount(" Enter Number of Observations               : ");
  CountAnswer dimensions = AskCount(" Enter Number of Dimensions                 : ");
  PermutationCount = AskInteger(" Enter Number of Permutations               : ");
  ResultsFileName = AskText(" Enter File Name for Results                : ");

  ObservationCount = CountInRange(observations, "Observations", "observations");
  DimensionCount = CountInRange(dimensions, "Dimensions", "dimensions");

  // The threads of the centring and the permutation test start while the files are read.
  StartWorkerPool();
  AllocMatrix(ReferenceMatrix, ObservationCount, DimensionCount);
  AllocMatrix(TargetMatrix, ObservationCount, DimensionCount);
  ConsoleLineEnd();
  CheckIo();
  ConsoleLine(" Working.......");
  ReadConfigurations(ReferenceFileName, TargetFileName, ObservationCount, DimensionCount,
                     ReferenceMatrix, TargetMatrix);
  // The program calls the library as any caller does; a failure goes on to main.
  {
    ProgressLine progress("permutation test");
    AnalyzeToFile(ReferenceMatrix, TargetMatrix, ObservationCount, DimensionCount,
                  PermutationCount, ResultsFileName, SayNoConvergence,
                  [&progress](std::int64_t done, std::int64_t total) {
                    progress.Update(done, total);
                  });
  }
  FreeMatrix(ReferenceMatrix, ObservationCount, DimensionCount);
  FreeMatrix(TargetMatrix, ObservationCount, DimensionCount);
  ConsoleLineEnd();
  CheckIo();
  ConsoleLine(" Finished ");
  TerminateProgram(0);
}

}  // namespace procrustes
