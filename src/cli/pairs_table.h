// The figures of every pair as a CSV table in long form, one pair a row.
#pragma once

#include <string>
#include <vector>

#include "library/procrustes.h"

namespace procrustes {

// The header reference,target,m12,r,rss,probability,holm,bh and one row a
// pair in the library's order, `names` naming the configurations. Numbers are
// the JSON's, the shortest decimal that reads back to the same Extended (so a
// reader of doubles gets the double nearest to it); NA where there is none.
// Line ends are LF, as R's write.csv and pandas write them.
std::string PairsCsv(const std::vector<std::string>& names, const PairsResult& result);

// A CSV field as RFC 4180 has it: the text as it is, or quoted with its quotes
// doubled when it holds a comma, a quote or a line end.
std::string CsvField(const std::string& text);

}  // namespace procrustes
