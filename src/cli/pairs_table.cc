// The pairs' CSV table: names quoted where they must be, the JSON's numbers, NA for none.
#include "cli/pairs_table.h"

#include "library/json.h"

namespace procrustes {
namespace {

std::string CsvNumber(Extended x) {
  std::string text = ShortestDecimal(x);
  // R's read.csv and pandas read NA as a missing number; the JSON's null they would not.
  return text == "null" ? "NA" : text;
}

}  // namespace

std::string CsvField(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"') quoted.push_back('"');
    quoted.push_back(c);
  }
  return quoted + "\"";
}

std::string PairsCsv(const std::vector<std::string>& names, const PairsResult& result) {
  std::string out = "reference,target,m12,r,rss,probability,holm,bh\n";
  for (const PairResult& pair : result.pairs) {
    out += CsvField(names[static_cast<std::size_t>(pair.reference)]);
    out += ',' + CsvField(names[static_cast<std::size_t>(pair.target)]);
    for (Extended x :
         {pair.m12, pair.r, pair.rss, pair.probability, pair.holm, pair.benjaminiHochberg})
      out += ',' + CsvNumber(x);
    out += '\n';
  }
  return out;
}

}  // namespace procrustes
