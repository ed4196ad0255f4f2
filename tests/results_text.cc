// The strict results-file reader: each line checked against the layout as it is read.
#include "results_text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>

namespace procrustes::test {
namespace {

// A cursor moves through the bytes of a results file one line at a time, and the readers for rows,
// blocks and summary fields all advance that same cursor, so they must run in the order of the
// file's layout. Each returns false at the first mismatch, which stops the && chain of the whole
// read and leaves the message in the cursor. Numbers are converted only after their exact
// 8-character form has been matched. A separate check compares the numbers read with those of a
// reference fit.
struct Cursor {
  // Held by reference, so the string must outlive the cursor.
  const std::string& bytes;
  std::size_t at = 0;
  int line = 0;
  std::string error;

  // The next line without its CR LF; a failure when none is left or it has no CR LF.
  bool Next(std::string& text) {
    ++line;
    std::size_t end = bytes.find("\r\n", at);
    if (end == std::string::npos) return Fail("no CR LF-ended line");
    text = bytes.substr(at, end - at);
    at = end + 2;
    return true;
  }
  bool Fail(const std::string& what) {
    // The first failure wins; a later call cannot overwrite the message nearest the cause.
    if (error.empty()) error = "line " + std::to_string(line) + ": " + what;
    return false;
  }
  bool Expect(const std::string& wanted) {
    std::string text;
    if (!Next(text)) return false;
    return text == wanted || Fail("\"" + text + "\" where \"" + wanted + "\" belongs");
  }
};

// Width 8, 4 decimals: blanks, an optional minus, digits, a point, 4 digits.
bool ReadField(const std::string& field, double& value) {
  // The form alone does not fix the width, so the size is tested as well: "-12.3456" passes both,
  // while "12.34567" has 8 characters but five decimals and is refused.
  static const std::regex form(" *-?[0-9]+\\.[0-9]{4}");
  if (field.size() != 8 || !std::regex_match(field, form)) return false;
  value = std::strtod(field.c_str(), nullptr);
  return true;
}

bool ReadRow(Cursor& c, std::size_t p, std::vector<double>& row) {
  std::string text;
  if (!c.Next(text)) return false;
  // For p = 3 the line must hold exactly 24 characters, so the fields start at 0, 8 and 16 and
  // nothing may trail them.
  if (text.size() != 8 * p)
    return c.Fail("\"" + text + "\" is not " + std::to_string(p) + " fields");
  row.assign(p, 0.0);
  for (std::size_t j = 0; j < p; ++j)
    if (!ReadField(text.substr(8 * j, 8), row[j]))
      return c.Fail("field \"" + text.substr(8 * j, 8) + "\"");
  return true;
}

bool ReadBlock(Cursor& c, const std::string& heading, int rows, int p, Table& block) {
  if (!c.Expect(heading) || !c.Expect("")) return false;
  block.assign(static_cast<std::size_t>(rows), {});
  for (auto& row : block)
    if (!ReadRow(c, static_cast<std::size_t>(p), row)) return false;
  return c.Expect("");
}

bool ReadSummary(Cursor& c, const std::string& label, std::string& field) {
  std::string text;
  if (!c.Next(text)) return false;
  if (text.size() != label.size() + 8 || text.compare(0, label.size(), label) != 0)
    return c.Fail("\"" + text + "\" is not \"" + label + "\" and a field");
  field = text.substr(label.size());
  return true;
}

}  // namespace

std::string ReadResultsText(const std::string& bytes, int n, int p, ResultsNumbers& numbers) {
  Cursor c{bytes, 0, 0, ""};
  Table e;
  std::string rss, m12;
  // The single-column block is read as a table with p = 1 and flattened below. On a failure, the
  // blocks already read stay in `numbers`.
  bool whole = ReadBlock(c, " rotational matrix H: ", p, p, numbers.h) &&
               ReadBlock(c, " coordinates for the reference matrix: ", n, p, numbers.xs) &&
               ReadBlock(c, " coordinates for the rotated matrix: ", n, p, numbers.yr) &&
               ReadBlock(c, " Residuals per dimension: ", n, p, numbers.e2) &&
               ReadBlock(c, " Residuals for all dimensions: ", n, 1, e) && c.Expect(" Summary: ") &&
               c.Expect("") && ReadSummary(c, " residual sum of squares : ", rss) &&
               ReadSummary(c, " m12                     : ", m12) &&
               ReadSummary(c, " Probability of Rejection: ", numbers.probability);
  if (!whole) return c.error;
  if (!ReadField(rss, numbers.rss) || !ReadField(m12, numbers.m12)) return "a summary field";
  // The cursor now stands just past the last CR LF, so any difference from the size means extra
  // bytes.
  if (c.at != bytes.size()) return "bytes after the probability line";
  numbers.e.clear();
  for (const auto& row : e) numbers.e.push_back(row[0]);
  return "";
}

int LineCount(const std::string& bytes) {
  int count = 0;
  // Stepping by 2 passes the pair just found: "a\r\n\r\nb" counts 2, and the unended "b" is not
  // counted.
  for (std::size_t at = bytes.find("\r\n"); at != std::string::npos;
       at = bytes.find("\r\n", at + 2))
    ++count;
  return count;
}

void ExpectWrittenFigures(const ResultsNumbers& written, const ReferenceFit& fit, bool withH) {
  const double half = 0.00005 + 1e-9;
  auto blocks = {std::make_pair("H", std::make_pair(&written.h, &fit.h)),
                 std::make_pair("Xs", std::make_pair(&written.xs, &fit.xs)),
                 std::make_pair("Yr", std::make_pair(&written.yr, &fit.yr)),
                 std::make_pair("E", std::make_pair(&written.e2, &fit.e2))};
  for (const auto& [name, pair] : blocks) {
    if (!withH && std::string(name) == "H") continue;
    const Table& got = *pair.first;
    const Table& want = *pair.second;
    // A fatal assertion leaves this function at once, which keeps want[i] in range below; the
    // calling test itself goes on.
    ASSERT_EQ(got.size(), want.size()) << name;
    for (std::size_t i = 0; i < got.size(); ++i)
      for (std::size_t j = 0; j < got[i].size(); ++j)
        EXPECT_NEAR(got[i][j], want[i][j], half) << name << " row " << i + 1 << " column " << j + 1;
  }
  ASSERT_EQ(written.e.size(), fit.e.size());
  for (std::size_t i = 0; i < written.e.size(); ++i)
    EXPECT_NEAR(written.e[i], fit.e[i], half) << "e row " << i + 1;
  EXPECT_NEAR(written.rss, fit.rss, half) << "residual sum of squares";
  EXPECT_NEAR(written.m12, fit.m12, half) << "m12";
}

}  // namespace procrustes::test
