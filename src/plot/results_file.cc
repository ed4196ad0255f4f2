// Reading a results file: the layout is fixed by n and p, so every line is checked at its place.
#include "plot/results_file.h"

#include <charconv>
#include <cstddef>

namespace procrustes::plot {
namespace {

constexpr std::size_t FieldWidth = 8;
constexpr std::size_t SummaryLabelWidth = 27;

const char* const RotationHeading = " rotational matrix H: ";
const char* const ReferenceHeading = " coordinates for the reference matrix: ";
const char* const RotatedHeading = " coordinates for the rotated matrix: ";
const char* const PerDimensionHeading = " Residuals per dimension: ";
const char* const AllDimensionsHeading = " Residuals for all dimensions: ";
const char* const SummaryHeading = " Summary: ";
const char* const SumOfSquaresLabel = " residual sum of squares : ";
const char* const M12Label = " m12                     : ";
const char* const ProbabilityLabel = " Probability of Rejection: ";

struct Reader {
  std::vector<std::string> lines;
  std::size_t next = 0;
  ReadFailure& failure;
  std::string lineCount;  // what n and p imply, once both are known
};

std::vector<std::string> SplitLines(const std::string& bytes) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t end = bytes.find('\n', start);
    if (end == std::string::npos) end = bytes.size();
    std::string line = bytes.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// Quoted for a one-line message: control bytes would break the line, stray bytes of a binary
// file the terminal, and long lines the reading. A results file is plain ASCII.
std::string Shown(const std::string& text) {
  std::string shown = "\"";
  for (std::size_t i = 0; i < text.size() && i < 48; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    shown += (c < 32 || c > 126) ? '?' : text[i];
  }
  if (text.size() > 48) shown += "...";
  return shown + "\"";
}

bool Fail(Reader& reader, std::size_t index, const std::string& reason) {
  reader.failure.line = static_cast<int>(index) + 1;
  reader.failure.reason = reason;
  return false;
}

bool AtEnd(Reader& reader, const std::string& expected) {
  if (reader.next < reader.lines.size()) return false;
  Fail(reader, reader.next,
       "the file ends after line " + std::to_string(reader.lines.size()) + "; expected " +
           expected + reader.lineCount);
  return true;
}

bool ExpectLine(Reader& reader, const std::string& text) {
  const std::string expected = text.empty() ? "an empty line" : "the line " + Shown(text);
  if (AtEnd(reader, expected)) return false;
  const std::string& line = reader.lines[reader.next];
  if (line != text)
    return Fail(
        reader, reader.next,
        "expected " + expected + ", found " + (line.empty() ? "an empty line" : Shown(line)));
  ++reader.next;
  return true;
}

// A number as the program writes it: blanks, an optional minus, digits, a point, digits.
bool ParseNumber(const std::string& field, double& value) {
  std::size_t start = field.find_first_not_of(' ');
  if (start == std::string::npos) return false;
  std::size_t i = start;
  if (field[i] == '-') ++i;
  std::size_t digits = 0, point = 0, decimals = 0;
  for (; i < field.size(); ++i) {
    char c = field[i];
    if (c >= '0' && c <= '9') {
      (point ? decimals : digits) += 1;
    } else if (c == '.' && !point) {
      point = 1;
    } else {
      return false;
    }
  }
  if (digits == 0 || !point || decimals == 0) return false;
  const char* first = field.data() + start;
  const char* last = field.data() + field.size();
  std::from_chars_result result = std::from_chars(first, last, value);
  return result.ec == std::errc() && result.ptr == last;
}

bool ReadRow(Reader& reader, int p, const std::string& what, int row, int rows,
             std::vector<double>& into) {
  const std::string name =
      "row " + std::to_string(row + 1) + " of " + std::to_string(rows) + " of " + what;
  if (AtEnd(reader, name)) return false;
  const std::string& line = reader.lines[reader.next];
  const std::size_t width = FieldWidth * static_cast<std::size_t>(p);
  if (line.size() != width)
    return Fail(reader, reader.next,
                name + " has " + std::to_string(line.size()) + " characters, expected " +
                    std::to_string(width) + " (" + std::to_string(p) + " numbers of 8 characters)" +
                    (line.empty() ? "; the block ends early" : ""));
  for (std::size_t column = 0; column < static_cast<std::size_t>(p); ++column) {
    const std::string field = line.substr(column * FieldWidth, FieldWidth);
    double value = 0;
    if (!ParseNumber(field, value))
      return Fail(
          reader, reader.next,
          "cannot read the number in characters " + std::to_string(column * FieldWidth + 1) + "-" +
              std::to_string((column + 1) * FieldWidth) + " of " + name + ": " + Shown(field));
    into.push_back(value);
  }
  ++reader.next;
  return true;
}

// The block's length is its count of lines before the next empty one.
int BlockLength(const Reader& reader) {
  std::size_t end = reader.next;
  while (end < reader.lines.size() && !reader.lines[end].empty()) ++end;
  return static_cast<int>(end - reader.next);
}

bool ReadRows(Reader& reader, int rows, int p, const std::string& what, std::vector<double>& into) {
  for (int row = 0; row < rows; ++row)
    if (!ReadRow(reader, p, what, row, rows, into)) return false;
  if (reader.next < reader.lines.size() && !reader.lines[reader.next].empty())
    return Fail(reader, reader.next,
                "expected an empty line after the " + std::to_string(rows) + " rows of " + what +
                    ", found " + Shown(reader.lines[reader.next]) + reader.lineCount);
  return ExpectLine(reader, "");
}

bool ReadBlock(Reader& reader, const std::string& heading, int rows, int p, const std::string& what,
               std::vector<double>& into) {
  return ExpectLine(reader, heading) && ExpectLine(reader, "") &&
         ReadRows(reader, rows, p, what, into);
}

bool ReadSummaryLine(Reader& reader, const std::string& label, bool mayBeNan,
                     std::optional<double>& value) {
  if (AtEnd(reader, "the line starting " + Shown(label))) return false;
  const std::string& line = reader.lines[reader.next];
  if (line.compare(0, SummaryLabelWidth, label) != 0)
    return Fail(reader, reader.next,
                "expected a line starting " + Shown(label) + ", found " + Shown(line));
  const std::string field = line.substr(SummaryLabelWidth);
  if (field.size() != FieldWidth)
    return Fail(reader, reader.next,
                "the number after " + Shown(label) + " has " + std::to_string(field.size()) +
                    " characters, expected 8");
  double number = 0;
  if (mayBeNan && field == "     NAN") {
    value.reset();
  } else if (ParseNumber(field, number)) {
    value = number;
  } else {
    return Fail(reader, reader.next,
                "cannot read the number after " + Shown(label) + ": " + Shown(field));
  }
  ++reader.next;
  return true;
}

}  // namespace

bool ReadResults(const std::string& bytes, Results& results, ReadFailure& failure) {
  Reader reader{SplitLines(bytes), 0, failure, ""};
  results = Results{};

  if (!ExpectLine(reader, RotationHeading) || !ExpectLine(reader, "")) return false;
  // H is p × p, so its row count gives p before any row is read.
  const int p = BlockLength(reader);
  if (p == 0) return Fail(reader, reader.next, "the rotation H has no rows");
  results.p = p;
  if (!ReadRows(reader, p, p, "the rotation H", results.rotation)) return false;

  // The reference block gives n; the three blocks after it must match it.
  if (!ExpectLine(reader, ReferenceHeading) || !ExpectLine(reader, "")) return false;
  const int n = BlockLength(reader);
  if (n == 0) return Fail(reader, reader.next, "the reference has no rows");
  results.n = n;
  reader.lineCount = "; a results file with n = " + std::to_string(n) +
                     " and p = " + std::to_string(p) + " has " + std::to_string(p + 4 * n + 20) +
                     " lines";
  if (!ReadRows(reader, n, p, "the reference", results.reference) ||
      !ReadBlock(reader, RotatedHeading, n, p, "the rotated target", results.rotated) ||
      !ReadBlock(reader, PerDimensionHeading, n, p, "the residuals per dimension",
                 results.residualsPerDimension) ||
      !ReadBlock(reader, AllDimensionsHeading, n, 1, "the residuals for all dimensions",
                 results.residuals))
    return false;

  if (!ExpectLine(reader, SummaryHeading) || !ExpectLine(reader, "")) return false;
  std::optional<double> sumOfSquares, m12;
  if (!ReadSummaryLine(reader, SumOfSquaresLabel, false, sumOfSquares) ||
      !ReadSummaryLine(reader, M12Label, false, m12) ||
      !ReadSummaryLine(reader, ProbabilityLabel, true, results.probability))
    return false;
  results.residualSumOfSquares = *sumOfSquares;
  results.m12 = *m12;

  if (reader.next < reader.lines.size())
    return Fail(reader, reader.next,
                "the file goes on after the probability line, to line " +
                    std::to_string(reader.lines.size()) + reader.lineCount);
  return true;
}

std::string FailureMessage(const std::string& fileName, const ReadFailure& failure) {
  return fileName + ":" + std::to_string(failure.line) + ": not a results file: " + failure.reason;
}

}  // namespace procrustes::plot
