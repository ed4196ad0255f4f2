// The names of the data files' forms read back, and the checks of values and strata.
#include "library/request_options.h"

#include <cmath>
#include <cstddef>

#include "matrix/storage.h"
#include "system/run_error.h"
#include "system/shown_text.h"

namespace procrustes {

static_assert(LimitOf(RequestCount::Size).high == INT32_MAX,
              "a configuration's rows and columns are ints");

namespace {

std::string Spelled(Extended x) {
  if (std::isnan(x)) return "nan";
  return x < 0 ? "-inf" : "inf";
}

// " ("name")" for a row that has one.
std::string RowName(const std::vector<std::string>& names, std::size_t i) {
  return i < names.size() ? " (" + Quoted(names[i]) + ")" : "";
}

std::string Trimmed(const std::string& text) {
  std::size_t first = text.find_first_not_of(" \t"), last = text.find_last_not_of(" \t");
  return first == std::string::npos ? "" : text.substr(first, last - first + 1);
}

}  // namespace

void CheckFinite(const Configuration& c, const std::string& role, const std::string& procedure,
                 const std::function<std::string(Extended)>& spelled) {
  for (std::size_t k = 0; k < c.values.size(); ++k) {
    if (std::isfinite(c.values[k])) continue;
    const auto columns = static_cast<std::size_t>(c.columns);
    const std::size_t i = k / columns, j = k % columns;
    throw Error(InvalidNumericFormat, procedure,
                role + " holds " + (spelled ? spelled(c.values[k]) : Spelled(c.values[k])) +
                    " in row " + std::to_string(i + 1) + RowName(c.rowNames, i) + ", column " +
                    std::to_string(j + 1) + ": not a finite number");
  }
}

void CheckStrata(const std::vector<std::string>& labels, int n,
                 const std::vector<std::string>& rowNames, const std::string& procedure) {
  if (labels.size() != static_cast<std::size_t>(n))
    throw Error(InvalidNumericFormat, procedure,
                "there are " + std::to_string(labels.size()) + " stratum labels for " +
                    std::to_string(n) + " observations: one label per row is needed");
  for (std::size_t i = 0; i < labels.size(); ++i)
    if (IsMissingLabelText(Trimmed(labels[i])))
      throw Error(InvalidNumericFormat, procedure,
                  "the stratum of row " + std::to_string(i + 1) + RowName(rowNames, i) + " is " +
                      Quoted(labels[i]) + ", a missing value: every observation needs its stratum");
}

bool DataFormatNamed(const std::string& name, DataFormat* format) {
  for (DataFormat f : {DataFormat::Detect, DataFormat::Blank, DataFormat::Csv, DataFormat::Tsv,
                       DataFormat::Csv2})
    if (name == DataFormatName(f)) {
      *format = f;
      return true;
    }
  return false;
}

}  // namespace procrustes
