// Entry of procrustes-plot: an SVG picture of the fit in a results file.
#include <iostream>
#include <string>
#include <vector>

#include "plot/run.h"

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  return procrustes::plot::RunPlot(arguments, std::cout, std::cerr);
}
