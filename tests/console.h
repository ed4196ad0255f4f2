// The console text of the program, built from its parts, for whole-binary tests.
#pragma once

#include <string>

namespace procrustes::test {

// Banner and the six prompts, exactly as a run shows them with answers piped in.
std::string ConsoleBeforeWorking();
// A whole normal run: banner, prompts, working line, then `middle` (console text
// of the analysis, normally empty), then the finishing lines.
std::string ConsoleOfNormalRun(const std::string& middle = "");
// Six answers, each ended by CR LF.
std::string Answers(const std::string& reference, const std::string& target, const std::string& n,
                    const std::string& p, const std::string& permutations,
                    const std::string& results);

}  // namespace procrustes::test
