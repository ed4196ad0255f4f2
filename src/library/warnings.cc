// The messages of a call, each once, counted.
#include "library/warnings.h"

#include <cstddef>
#include <unordered_map>

namespace procrustes {

std::vector<SaidWarning> DistinctWarnings(const std::vector<std::string>& messages) {
  std::vector<SaidWarning> said;
  std::unordered_map<std::string, std::size_t> at;
  for (const std::string& text : messages) {
    // For a text already seen, emplace changes nothing and returns the old entry, so where->second
    // is the text's index in said either way.
    auto [where, fresh] = at.emplace(text, said.size());
    if (fresh) said.push_back({text, 0, ""});
    ++said[where->second].count;
  }
  // The words wait until the counts are final.
  for (SaidWarning& w : said)
    w.words = w.count > 1 ? w.text + " (" + std::to_string(w.count) + " times)" : w.text;
  return said;
}

}  // namespace procrustes
