// How a binding tells a call's messages: one warning a distinct message, with how often it came,
// so that a message said at every shuffle is one warning and not thousands.
#pragma once

#include <string>
#include <vector>

namespace procrustes {

struct SaidWarning {
  std::string text;
  int count = 0;
  std::string words;  // the text, and "(n times)" after it when it came more than once
};

// One entry a distinct message, in the order each was first said.
std::vector<SaidWarning> DistinctWarnings(const std::vector<std::string>& messages);

}  // namespace procrustes
