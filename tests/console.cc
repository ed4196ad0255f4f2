// Expected console text, written out independently of the program's tables.
#include "console.h"

namespace procrustes::test {

// The text is a banner, one line per table entry, then six prompts in the order in which Answers
// lists its values. Each prompt must go on starting with " Enter ", because ConsoleUpToPrompt in
// dialogue_test.cc finds the prompts by it.
std::string ConsoleBeforeWorking() {
  // Needs a name of its own: the table holds rule.c_str() twice, and a temporary string would be
  // gone before the loop reads it.
  const std::string rule = " " + std::string(64, '=');
  const char* lines[] = {
      rule.c_str(),
      " procrustes 1.0: least-squares Procrustes fit and PROTEST",
      "",
      " If you publish a study incorporating the use of these routines,",
      " we would appreciate you notifying us of the reference so that",
      " we can maintain a bibliography of publications.",
      " Please email either:",
      "",
      " the procrustes maintainers, at the address on the project page,",
      " or the issue tracker, at the address on the project page.",
      rule.c_str(),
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
  std::string text;
  for (const char* line : lines) text += std::string(line) + "\r\n";
  // No line ends from here on: piped answers are not echoed, so each prompt follows the last one
  // directly.
  text += " Enter File Name for Reference Configuration: ";
  text += " Enter File Name for Target Configuration   : ";
  text += " Enter Number of Observations               : ";
  text += " Enter Number of Dimensions                 : ";
  text += " Enter Number of Permutations               : ";
  text += " Enter File Name for Results                : ";
  return text;
}

std::string ConsoleOfNormalRun(const std::string& middle) {
  // The first CR LF ends the line of the last prompt. With an empty `middle` the later one leaves
  // a blank line between Working and Finished.
  return ConsoleBeforeWorking() + "\r\n Working.......\r\n" + middle + "\r\n Finished \r\n";
}

std::string Answers(const std::string& reference, const std::string& target, const std::string& n,
                    const std::string& p, const std::string& permutations,
                    const std::string& results) {
  return reference + "\r\n" + target + "\r\n" + n + "\r\n" + p + "\r\n" + permutations + "\r\n" +
         results + "\r\n";
}

}  // namespace procrustes::test
