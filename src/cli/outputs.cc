// The command line's files, as the library checks them: its outputs by option, its inputs by role.
#include "cli/outputs.h"

namespace procrustes {

void CheckFiles(const CommandLine& line) {
  FilePlan plan;
  plan.outputs = {{"-o", line.results}, {"--json", line.json}, {"--save-fit", line.saveFit}};
  if (!line.apply.empty()) {
    plan.inputs.emplace_back("the fit", line.apply);
    plan.inputs.emplace_back("the new rows", line.target);
  } else if (line.matrix) {
    for (const std::string& file : line.files) plan.inputs.emplace_back("the data file", file);
    plan.distinctFiles = line.files;
    plan.distinctOption = "--matrix";
  } else {
    plan.inputs.emplace_back("the reference", line.reference);
    plan.inputs.emplace_back("the target", line.target);
  }
  if (!line.strata.empty()) plan.inputs.emplace_back("the strata file", line.strata);
  CheckOutputFiles(plan);
}

}  // namespace procrustes
