// Reading a results file: the layout is fixed by n and p, so every line is checked at its place.
#include "plot/results_file.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstddef>
#include <cstring>

#include "library/messages.h"
#include "plot/svg_text.h"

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

// One line at a time, so that memory stays bounded whatever the input is.
struct Reader {
  std::istream& in;
  ReadFailure& failure;
  // No line of a fit the picture reads is wider than a row of the most dimensions: past it the
  // file is something else, or too large to draw.
  std::size_t widest;
  std::vector<char> buffer;  // the widest line, its CR and the terminating NUL of getline
  std::string line;          // the current line, without its end
  int number = 0;            // of the current line, counted from 1
  bool present = false;      // false once the file has ended before the current line
  std::string lineCount;     // what n and p imply, once both are known
};

bool Fail(Reader& reader, const std::string& reason) {
  reader.failure.line = reader.number;
  reader.failure.reason = reason;
  return false;
}

// Moves to the next line. Fails on a line no results file has, or when reading fails.
bool Advance(Reader& reader) {
  ++reader.number;
  reader.line.clear();
  reader.present = false;
  if (!reader.in) return true;
  errno = 0;
  reader.in.getline(reader.buffer.data(), static_cast<std::streamsize>(reader.buffer.size()));
  if (reader.in.bad()) {
    reader.failure.systemError = true;
    return Fail(reader, errno != 0 ? std::strerror(errno) : "read error");
  }
  const std::streamsize got = reader.in.gcount();
  if (got == 0 && reader.in.eof()) return true;
  if (reader.in.fail() && !reader.in.eof())
    return Fail(reader, "the line is longer than " + std::to_string(reader.widest) +
                            " characters, the widest line of a results file drawn");
  // gcount counts the line feed that getline took and did not store.
  std::size_t length = static_cast<std::size_t>(got);
  if (!reader.in.eof()) --length;
  reader.line.assign(reader.buffer.data(), length);
  if (!reader.line.empty() && reader.line.back() == '\r') reader.line.pop_back();
  if (reader.line.size() > reader.widest)
    return Fail(reader, "the line is longer than " + std::to_string(reader.widest) +
                            " characters, the widest line of a results file drawn");
  reader.present = true;
  return true;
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

bool AtEnd(Reader& reader, const std::string& expected) {
  if (reader.present) return false;
  Fail(reader, "the file ends after line " + std::to_string(reader.number - 1) + "; expected " +
                   expected + reader.lineCount);
  return true;
}

bool ExpectLine(Reader& reader, const std::string& text) {
  const std::string expected = text.empty() ? "an empty line" : "the line " + Shown(text);
  if (AtEnd(reader, expected)) return false;
  if (reader.line != text)
    return Fail(reader, "expected " + expected + ", found " +
                            (reader.line.empty() ? "an empty line" : Shown(reader.line)));
  return Advance(reader);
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

std::string RowName(int row, int rows, const std::string& what) {
  return "row " + std::to_string(row + 1) + (rows > 0 ? " of " + std::to_string(rows) : "") +
         " of " + what;
}

bool ReadRow(Reader& reader, int p, const std::string& name, std::vector<double>& into) {
  if (AtEnd(reader, name)) return false;
  const std::string& line = reader.line;
  const std::size_t width = FieldWidth * static_cast<std::size_t>(p);
  if (line.size() != width)
    return Fail(reader, name + " has " + std::to_string(line.size()) + " characters, expected " +
                            std::to_string(width) + " (" + std::to_string(p) +
                            " numbers of 8 characters)" +
                            (line.empty() ? "; the block ends early" : ""));
  for (std::size_t column = 0; column < static_cast<std::size_t>(p); ++column) {
    const std::string field = line.substr(column * FieldWidth, FieldWidth);
    double value = 0;
    if (!ParseNumber(field, value))
      return Fail(reader, "cannot read the number in characters " +
                              std::to_string(column * FieldWidth + 1) + "-" +
                              std::to_string((column + 1) * FieldWidth) + " of " + name + ": " +
                              Shown(field));
    into.push_back(value);
  }
  return Advance(reader);
}

bool EndBlock(Reader& reader, int rows, const std::string& what) {
  if (reader.present && !reader.line.empty())
    return Fail(reader, "expected an empty line after the " + std::to_string(rows) + " rows of " +
                            what + ", found " + Shown(reader.line) + reader.lineCount);
  return ExpectLine(reader, "");
}

bool ReadRows(Reader& reader, int rows, int p, const std::string& what, std::vector<double>& into) {
  for (int row = 0; row < rows; ++row)
    if (!ReadRow(reader, p, RowName(row, rows, what), into)) return false;
  return EndBlock(reader, rows, what);
}

bool ReadBlock(Reader& reader, const std::string& heading, int rows, int p, const std::string& what,
               std::vector<double>& into) {
  return ExpectLine(reader, heading) && ExpectLine(reader, "") &&
         ReadRows(reader, rows, p, what, into);
}

bool ReadSummaryLine(Reader& reader, const std::string& label, bool mayBeNan,
                     std::optional<double>& value) {
  if (AtEnd(reader, "the line starting " + Shown(label))) return false;
  const std::string& line = reader.line;
  if (line.compare(0, SummaryLabelWidth, label) != 0)
    return Fail(reader, "expected a line starting " + Shown(label) + ", found " + Shown(line));
  const std::string field = line.substr(SummaryLabelWidth);
  if (field.size() != FieldWidth)
    return Fail(reader, "the number after " + Shown(label) + " has " +
                            std::to_string(field.size()) + " characters, expected 8");
  double number = 0;
  if (mayBeNan && field == "     NAN") {
    value.reset();
  } else if (ParseNumber(field, number)) {
    value = number;
  } else {
    return Fail(reader, "cannot read the number after " + Shown(label) + ": " + Shown(field));
  }
  return Advance(reader);
}

}  // namespace

bool ReadResults(std::istream& in, Results& results, ReadFailure& failure,
                 const FitLimits& limits) {
  failure = ReadFailure{};
  const std::size_t widest = FieldWidth * static_cast<std::size_t>(limits.dimensions);
  Reader reader{in, failure, widest, std::vector<char>(widest + 2), "", 0, false, ""};
  results = Results{};
  if (!Advance(reader)) return false;

  if (!ExpectLine(reader, RotationHeading) || !ExpectLine(reader, "")) return false;
  // H is p × p, so its first row gives p before the others are read.
  if (AtEnd(reader, "row 1 of the rotation H")) return false;
  if (reader.line.empty()) return Fail(reader, "the rotation H has no rows");
  if (reader.line.size() % FieldWidth != 0)
    return Fail(reader, "row 1 of the rotation H has " + std::to_string(reader.line.size()) +
                            " characters, not a whole number of 8-character numbers");
  const int p = static_cast<int>(reader.line.size() / FieldWidth);
  results.p = p;
  if (!ReadRows(reader, p, p, "the rotation H", results.rotation)) return false;

  // The reference block gives n; the three blocks after it must match it.
  if (!ExpectLine(reader, ReferenceHeading) || !ExpectLine(reader, "")) return false;
  // n rows of p numbers in each of three blocks: n · p is what the reading holds.
  const int mostRows =
      static_cast<int>(std::min<std::int64_t>(limits.observations, limits.values / p));
  int n = 0;
  for (; reader.present && !reader.line.empty(); ++n) {
    if (n == mostRows)
      return Fail(reader, "the reference goes on past " + std::to_string(mostRows) +
                              " rows, the most drawn in " + std::to_string(p) +
                              (p == 1 ? " dimension" : " dimensions"));
    if (!ReadRow(reader, p, RowName(n, 0, "the reference"), results.reference)) return false;
  }
  if (n == 0) {
    if (!AtEnd(reader, "row 1 of the reference")) Fail(reader, "the reference has no rows");
    return false;
  }
  results.n = n;
  reader.lineCount = "; a results file with n = " + std::to_string(n) +
                     " and p = " + std::to_string(p) + " has " + std::to_string(p + 4 * n + 20) +
                     " lines";
  if (!EndBlock(reader, n, "the reference") ||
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
  // Each figure read back from its text prints as that text (Fixed drops the sign of -0.0000).
  for (const double residual : results.residuals)
    results.residualTexts.push_back(Fixed(residual, 4));
  results.sumOfSquaresText = Fixed(results.residualSumOfSquares, 4);
  results.m12Text = Fixed(results.m12, 4);
  if (results.probability) results.probabilityText = Fixed(*results.probability, 4);

  if (reader.present)
    return Fail(reader, "the file goes on after the probability line" + reader.lineCount);
  return true;
}

std::string FailureMessage(const std::string& fileName, const ReadFailure& failure,
                           const char* what) {
  return Quoted(fileName) + ", line " + std::to_string(failure.line) + ": " + what + ": " +
         failure.reason;
}

}  // namespace procrustes::plot
