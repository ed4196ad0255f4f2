// The names of the data files' forms read back, and the checks of values and strata.
#include "library/request_options.h"

#include <cmath>
#include <cstddef>

#include "matrix/storage.h"
#include "system/run_error.h"
#include "system/shown_text.h"

namespace procrustes {

// Ties the size row of CountLimits to int at compile time: raising that limit alone stops the
// build.
static_assert(LimitOf(RequestCount::Size).high == INT32_MAX,
              "a configuration's rows and columns are ints");

namespace {

// Expects a value that has already failed std::isfinite; a finite one would come out as "inf" or
// "-inf".
std::string Spelled(Extended x) {
  // NaN goes first because NaN < 0 is false, so the next line would call it "inf".
  if (std::isnan(x)) return "nan";
  return x < 0 ? "-inf" : "inf";
}

// " ("name")" for a row that has one.
std::string RowName(const std::vector<std::string>& names, std::size_t i) {
  // The names may be absent or fewer than the rows; a row beyond them adds nothing to the message.
  return i < names.size() ? " (" + Quoted(names[i]) + ")" : "";
}

std::string Trimmed(const std::string& text) {
  std::size_t first = text.find_first_not_of(" \t"), last = text.find_last_not_of(" \t");
  // Text of blanks alone must stop here, since substr from npos throws. For " NA\t", first is 1
  // and last is 2, so 2 characters are kept.
  return first == std::string::npos ? "" : text.substr(first, last - first + 1);
}

}  // namespace

// With no view, 6 values in 3 columns are read as 2 rows, whatever c.rows says; testing columns >
// 0 keeps the division from meeting zero.
void CheckFinite(const Configuration& c, const std::string& role, const std::string& procedure,
                 const std::function<std::string(Extended)>& spelled) {
  // Without a view, the values held, row by row, whatever the shape says.
  const std::int64_t rows =
      c.view.data != nullptr ? c.rows
      : c.columns > 0        ? static_cast<std::int64_t>(c.values.size()) / c.columns
                             : 0;
  for (std::int64_t i = 0; i < rows; ++i)
    for (std::int64_t j = 0; j < c.columns; ++j) {
      const Extended x = ValueAt(c, i, j);
      if (std::isfinite(x)) continue;
      // An empty spelled tests false and falls back to Spelled. Indices count from 0, the message
      // from 1.
      throw Error(InvalidNumericFormat, procedure,
                  role + " holds " + (spelled ? spelled(x) : Spelled(x)) + " in row " +
                      std::to_string(i + 1) + RowName(c.rowNames, static_cast<std::size_t>(i)) +
                      ", column " + std::to_string(j + 1) + ": not a finite number");
    }
}

namespace {

// One label per observation, none missing; `label` names what one is ("stratum", "plot").
void CheckLabels(const std::vector<std::string>& labels, int n,
                 const std::vector<std::string>& rowNames, const std::string& procedure,
                 const std::string& label) {
  // Comes before the loop, so that each index there stands for one observation.
  if (labels.size() != static_cast<std::size_t>(n))
    throw Error(InvalidNumericFormat, procedure,
                "there are " + std::to_string(labels.size()) + " " + label + " labels for " +
                    std::to_string(n) + " observations: one label per row is needed");
  // Trimming serves the test only; the message quotes the label with its blanks as given.
  for (std::size_t i = 0; i < labels.size(); ++i)
    if (IsMissingLabelText(Trimmed(labels[i])))
      throw Error(InvalidNumericFormat, procedure,
                  "the " + label + " of row " + std::to_string(i + 1) + RowName(rowNames, i) +
                      " is " + Quoted(labels[i]) + ", a missing value: every observation needs its " +
                      label);
}

}  // namespace

void CheckStrata(const std::vector<std::string>& labels, int n,
                 const std::vector<std::string>& rowNames, const std::string& procedure) {
  CheckLabels(labels, n, rowNames, procedure, "stratum");
}

void CheckPlots(const std::vector<std::string>& labels, int n,
                const std::vector<std::string>& rowNames, const std::string& procedure) {
  CheckLabels(labels, n, rowNames, procedure, "plot");
}

bool DataFormatNamed(const std::string& name, DataFormat* format) {
  // Names are compared exactly against DataFormatName, so a new format is recognised only once it
  // joins this list.
  for (DataFormat f : {DataFormat::Detect, DataFormat::Blank, DataFormat::Csv, DataFormat::Tsv,
                       DataFormat::Csv2})
    if (name == DataFormatName(f)) {
      *format = f;
      return true;
    }
  return false;
}

}  // namespace procrustes
