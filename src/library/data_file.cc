// Data files to configurations: records and fields, the header and row names, the values.
#include "library/data_file.h"

#include <cstddef>
#include <cstdint>

#include "library/caller_float_state.h"
#include "runtime/float_control.h"
#include "runtime/number_text.h"
#include "runtime/platform.h"
#include "runtime/run_error.h"
#include "runtime/shown_text.h"

namespace procrustes {
namespace {

constexpr char Procedure[] = "ReadDataFile";
constexpr char EndOfFileMark = 26;

struct Field {
  std::string text;
  bool quoted = false;
};

struct Record {
  std::vector<Field> fields;
  int line = 0;
};

[[noreturn]] void Fail(const std::string& words) {
  throw Error(InvalidNumericFormat, Procedure, words);
}

// "x.csv", line 3 (row "site2"), column 2: ...
std::string Where(const std::string& name, int line, int column = 0,
                  const std::string* rowName = nullptr) {
  std::string where = Quoted(name) + ", line " + std::to_string(line);
  if (rowName != nullptr) where += " (row " + Quoted(*rowName) + ")";
  if (column > 0) where += ", column " + std::to_string(column);
  return where + ": ";
}

std::string Counted(std::size_t count, const char* what) {
  return std::to_string(count) + " " + what + (count == 1 ? "" : "s");
}

bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

bool IsNumberText(const std::string& text) {
  Extended value;
  return !text.empty() && TextToReal(text.data(), static_cast<int>(text.size()), &value);
}

// Numbers alone, between blanks and tabs: the dialogue's form, where a run of
// tabs is one separator as a run of blanks is.
bool HoldsNumbersOnly(const std::string& line) {
  std::size_t pos = 0;
  bool any = false;
  while (pos < line.size()) {
    while (pos < line.size() && static_cast<unsigned char>(line[pos]) <= 32) ++pos;
    std::size_t start = pos;
    while (pos < line.size() && static_cast<unsigned char>(line[pos]) > 32) ++pos;
    if (pos == start) break;
    if (!IsNumberText(line.substr(start, pos - start))) return false;
    any = true;
  }
  return any;
}

// The form of the first line that holds more than blanks.
DataFormat DetectFormat(const std::string& bytes, std::size_t start) {
  std::size_t pos = start;
  while (pos < bytes.size()) {
    std::size_t end = pos;
    bool blank = true;
    bool comma = false, tab = false;
    for (; end < bytes.size() && !IsLineEnd(bytes[end]); ++end) {
      unsigned char c = static_cast<unsigned char>(bytes[end]);
      if (c > 32) blank = false;
      if (c == ',') comma = true;
      if (c == '\t') tab = true;
    }
    if (!blank) {
      if (comma) return DataFormat::Csv;
      return tab && !HoldsNumbersOnly(bytes.substr(pos, end - pos)) ? DataFormat::Tsv
                                                                    : DataFormat::Blank;
    }
    pos = end + 1;
  }
  return DataFormat::Blank;
}

const char* FormWords(DataFormat format) {
  switch (format) {
    case DataFormat::Csv:
      return "read as CSV, fields separated by commas";
    case DataFormat::Tsv:
      return "read as TSV, fields separated by tabs";
    default:
      return "read as values separated by blanks";
  }
}

// Splits the text into records of fields. A quoted field may hold separators,
// line ends and doubled quotes ("" as R's write.csv and pandas write them);
// blanks around a CSV or TSV field are not part of it; empty lines are no records.
struct Tokenizer {
  const std::string& bytes;
  const std::string& name;
  DataFormat format;
  std::size_t pos = 0;
  std::size_t end = 0;  // the content ends at Ctrl-Z in the dialogue's form
  int line = 1;

  bool AtEnd() const { return pos >= end; }
  char Peek() const { return bytes[pos]; }
  bool IsSeparator(char c) const {
    if (format == DataFormat::Csv) return c == ',';
    if (format == DataFormat::Tsv) return c == '\t';
    return static_cast<unsigned char>(c) <= 32 && !IsLineEnd(c);
  }
  bool IsTrimmed(char c) const { return c == ' ' || (format == DataFormat::Csv && c == '\t'); }
  void SkipTrimmed() {
    while (!AtEnd() && IsTrimmed(Peek())) ++pos;
  }
  // CR LF, CR or LF.
  void TakeLineEnd() {
    if (Peek() == '\r' && pos + 1 < end && bytes[pos + 1] == '\n') ++pos;
    ++pos;
    ++line;
  }

  // R's write.table writes a quote within a quoted field as \", and leaves a
  // backslash as it is: so \" ends the field when a separator follows.
  bool EscapesQuote() const {
    if (pos + 1 >= end || bytes[pos + 1] != '"') return false;
    std::size_t next = pos + 2;
    while (next < end && IsTrimmed(bytes[next])) ++next;
    return next < end && !IsSeparator(bytes[next]) && !IsLineEnd(bytes[next]);
  }

  Field QuotedField(int column) {
    Field field;
    field.quoted = true;
    int opened = line;
    ++pos;
    for (;;) {
      if (AtEnd())
        Fail(Where(name, opened, column) + "the quote opened on this line is not closed");
      char c = Peek();
      if (c == '\\' && format != DataFormat::Csv && EscapesQuote()) {
        field.text.push_back('"');
        pos += 2;
      } else if (c == '"') {
        ++pos;
        if (AtEnd() || Peek() != '"') break;
        field.text.push_back('"');
        ++pos;
      } else if (IsLineEnd(c)) {
        std::size_t before = pos;
        TakeLineEnd();
        field.text.append(bytes, before, pos - before);
      } else {
        field.text.push_back(c);
        ++pos;
      }
    }
    if (format != DataFormat::Blank) SkipTrimmed();
    if (!AtEnd() && !IsSeparator(Peek()) && !IsLineEnd(Peek()))
      Fail(Where(name, line, column) + "text after the closing quote of " + Quoted(field.text));
    return field;
  }

  Field PlainField() {
    Field field;
    std::size_t start = pos;
    while (!AtEnd() && !IsSeparator(Peek()) && !IsLineEnd(Peek())) ++pos;
    std::size_t stop = pos;
    while (stop > start && IsTrimmed(bytes[stop - 1])) --stop;
    field.text.assign(bytes, start, stop - start);
    return field;
  }

  // False at the end of the content.
  bool Next(Record& record) {
    for (;;) {
      if (AtEnd()) return false;
      record.fields.clear();
      record.line = line;
      if (format == DataFormat::Blank) {
        for (;;) {
          while (!AtEnd() && IsSeparator(Peek())) ++pos;
          if (AtEnd() || IsLineEnd(Peek())) break;
          int column = static_cast<int>(record.fields.size()) + 1;
          record.fields.push_back(Peek() == '"' ? QuotedField(column) : PlainField());
        }
      } else {
        for (;;) {
          SkipTrimmed();
          int column = static_cast<int>(record.fields.size()) + 1;
          record.fields.push_back(!AtEnd() && Peek() == '"' ? QuotedField(column) : PlainField());
          if (AtEnd() || !IsSeparator(Peek())) break;
          ++pos;
        }
      }
      if (!AtEnd()) TakeLineEnd();
      bool empty =
          record.fields.empty() ||
          (record.fields.size() == 1 && !record.fields[0].quoted && record.fields[0].text.empty());
      if (!empty) return true;
    }
  }
};

bool IsNumber(const Field& field) { return IsNumberText(field.text); }

// The marks R, pandas and spreadsheets write for a value that is not there.
bool IsMissing(const std::string& text) {
  static const char* const Marks[] = {"",     "NA",  "NaN",  "nan",  "NAN",
                                      "<NA>", "N/A", "#N/A", "null", "NULL"};
  for (const char* mark : Marks)
    if (text == mark) return true;
  return false;
}

bool IsLabel(const Field& field) {
  return field.quoted || (!IsMissing(field.text) && !IsNumber(field));
}

// The first field names the row: a label, but a quoted number only when the
// row's values are not all quoted too (a file that quotes everything).
bool StartsWithName(const Record& record) {
  const Field& first = record.fields[0];
  if (!first.quoted) return IsLabel(first);
  if (!IsNumber(first)) return true;
  for (std::size_t k = 1; k < record.fields.size(); ++k)
    if (!record.fields[k].quoted) return true;
  return false;
}

// pandas writes an unnamed frame's header as ",0,1,2".
bool IsCountingHeader(const Record& header) {
  if (header.fields.size() < 2 || !header.fields[0].text.empty()) return false;
  for (int base = 0; base <= 1; ++base) {
    bool counting = true;
    for (std::size_t k = 1; k < header.fields.size() && counting; ++k)
      counting = !header.fields[k].quoted &&
                 header.fields[k].text == std::to_string(base + static_cast<int>(k) - 1);
    if (counting) return true;
  }
  return false;
}

bool IsHeader(const Record& first, bool laterRows) {
  for (std::size_t k = 1; k < first.fields.size(); ++k)
    if (IsLabel(first.fields[k])) return true;
  if (first.fields.size() == 1 && IsLabel(first.fields[0])) return true;
  return laterRows && IsCountingHeader(first);
}

// The system's own words where it gave some, else those of the code.
std::string SystemWords(int code) {
  const char* words = PlatformFailureWords();
  return *words != '\0' ? words : WordsOfRunError(code);
}

std::string ReadWholeFile(const std::string& path) {
  int error = 0;
  int handle = PlatformOpenForReading(path.c_str(), &error);
  if (handle < 0)
    throw Error(error, Procedure, "cannot open " + Quoted(path) + ": " + SystemWords(error));
  std::string bytes;
  std::uint8_t chunk[65536];
  int ignored = 0;
  for (;;) {
    int got = PlatformRead(handle, chunk, static_cast<int>(sizeof chunk), &error);
    if (got < 0) {
      std::string words = SystemWords(error);
      PlatformClose(handle, &ignored);
      throw Error(error, Procedure, "cannot read " + Quoted(path) + ": " + words);
    }
    if (got == 0) break;
    bytes.append(reinterpret_cast<const char*>(chunk), static_cast<std::size_t>(got));
  }
  PlatformClose(handle, &ignored);
  return bytes;
}

constexpr std::size_t None = static_cast<std::size_t>(-1);

// Takes the header's column named `column` out of the header and every row,
// so that the row names and values are found as in a file without it; its
// fields go to *labels. Returns its field in the rows, None when the header
// has no such name.
std::size_t TakeLabelColumn(std::vector<Record>& records, const std::string& column,
                            const std::string& name, std::vector<Field>* labels) {
  Record& header = records[0];
  std::size_t at = None;
  for (std::size_t k = 0; k < header.fields.size(); ++k) {
    if (header.fields[k].text != column) continue;
    if (at != None)
      Fail(Where(name, header.line) + "fields " + std::to_string(at + 1) + " and " +
           std::to_string(k + 1) + " of the header are both named " + Quoted(column) +
           "; the column of labels must be one");
    at = k;
  }
  if (at == None) return None;
  const Record& firstRow = records[1];
  const std::size_t width = firstRow.fields.size();
  // R's write.table leaves the row names' field out of the header.
  const std::size_t field = header.fields.size() + 1 == width ? at + 1 : at;
  if (field >= width)
    Fail(Where(name, firstRow.line) + Counted(width, "field") +
         ", none of them under the header's " + Quoted(column) + " (field " +
         std::to_string(field + 1) + ")");
  header.fields.erase(header.fields.begin() + static_cast<std::ptrdiff_t>(at));
  for (std::size_t r = 1; r < records.size(); ++r) {
    Record& row = records[r];
    if (row.fields.size() != width)
      Fail(Where(name, row.line) + Counted(row.fields.size(), "field") + ", where line " +
           std::to_string(firstRow.line) + " has " + std::to_string(width) +
           "; every row needs the same number");
    labels->push_back(row.fields[field]);
    row.fields.erase(row.fields.begin() + static_cast<std::ptrdiff_t>(field));
  }
  return field;
}

[[noreturn]] void FailLabelColumn(const std::vector<Record>& records, bool header,
                                  const std::string& column, const std::string& name) {
  std::string words = Quoted(name);
  if (!header) {
    words += " has no header line to name a column " + Quoted(column);
  } else {
    words += " has no column " + Quoted(column) + "; its columns are";
    const char* separator = " ";
    for (const Field& field : records[0].fields) {
      if (field.text.empty()) continue;
      words += separator + Quoted(field.text);
      separator = ", ";
    }
  }
  throw Error(InvalidNumericFormat, LabelColumnProcedure, words);
}

Configuration Parse(const std::string& bytes, const std::string& name,
                    const DataFileOptions& options, DataFileLayout* layout) {
  DataFormat format = options.format;
  std::size_t start = bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  if (format == DataFormat::Detect) format = DetectFormat(bytes, start);
  Tokenizer tokens{bytes, name, format};
  tokens.pos = start;
  tokens.end = bytes.size();
  if (format == DataFormat::Blank) {
    std::size_t mark = bytes.find(EndOfFileMark, start);
    if (mark != std::string::npos) tokens.end = mark;
  }
  std::vector<Record> records;
  for (Record record; tokens.Next(record);) records.push_back(record);
  if (records.empty()) Fail(Quoted(name) + ": no rows of values");

  const Record& first = records[0];
  bool header = IsHeader(first, records.size() > 1);
  std::size_t firstRow = header ? 1 : 0;
  if (firstRow == records.size()) Fail(Where(name, first.line) + "a header and no rows of values");
  const Record& firstData = records[firstRow];
  std::vector<Field> labels;
  const std::size_t labelAt = header && !options.labelColumn.empty()
                                  ? TakeLabelColumn(records, options.labelColumn, name, &labels)
                                  : None;
  if (labelAt == None && !options.labelColumn.empty() && !options.labelColumnOptional)
    FailLabelColumn(records, header, options.labelColumn, name);
  // The field of the file, from 1, of field k of a row as it is now.
  auto fileColumn = [labelAt](std::size_t k) {
    return static_cast<int>(k) + (labelAt != None && k >= labelAt ? 2 : 1);
  };
  bool laterRowsNamed = records.size() > 1;
  for (std::size_t r = 1; r < records.size() && laterRowsNamed; ++r)
    laterRowsNamed = StartsWithName(records[r]);

  bool rowNames;
  if (header) {
    rowNames = laterRowsNamed || first.fields[0].text.empty() ||
               first.fields.size() + 1 == firstData.fields.size();
  } else {
    rowNames = true;
    for (const Record& record : records) rowNames = rowNames && StartsWithName(record);
  }
  const std::size_t skip = rowNames ? 1 : 0;
  const std::size_t p = firstData.fields.size() - skip;
  if (p == 0)
    Fail(Where(name, firstData.line) + "one field only, taken as a row name, and no values (" +
         FormWords(format) + ")");
  if (header && first.fields.size() != p + skip && first.fields.size() != p)
    Fail(Where(name, first.line) + "the header has " + std::to_string(first.fields.size()) +
         " fields for rows of " + std::to_string(p) + " values" +
         (rowNames ? " and a row name" : ""));

  Configuration c;
  c.name = name;
  c.rows = static_cast<int>(records.size() - firstRow);
  c.columns = static_cast<int>(p);
  c.values.reserve(static_cast<std::size_t>(c.rows) * p);
  if (header) {
    std::size_t from = first.fields.size() == p ? 0 : skip;
    for (std::size_t k = from; k < first.fields.size(); ++k)
      c.columnNames.push_back(first.fields[k].text);
  }
  if (layout != nullptr) {
    layout->format = format;
    layout->header = header;
    layout->rowNames = rowNames;
    layout->rowLines.clear();
    layout->labelField = labelAt == None ? 0 : static_cast<int>(labelAt) + 1;
    layout->labels.clear();
  }
  for (std::size_t r = firstRow; r < records.size(); ++r) {
    const Record& record = records[r];
    const std::string* rowName = rowNames ? &record.fields[0].text : nullptr;
    if (record.fields.size() != p + skip)
      Fail(Where(name, record.line, 0, rowName) + Counted(record.fields.size() - skip, "value") +
           ", where line " + std::to_string(firstData.line) + " has " + std::to_string(p) +
           "; every row needs the same number");
    if (rowName != nullptr) c.rowNames.push_back(*rowName);
    if (layout != nullptr) layout->rowLines.push_back(record.line);
    if (labelAt != None) {
      const Field& label = labels[r - firstRow];
      if (!label.quoted && IsMissing(label.text))
        Fail(Where(name, record.line, static_cast<int>(labelAt) + 1, rowName) +
             (label.text.empty() ? std::string("an empty field")
                                 : Quoted(label.text) + " is a missing value") +
             " in the column of labels " + Quoted(options.labelColumn) +
             "; every row needs a label");
      if (layout != nullptr) layout->labels.push_back(label.text);
    }
    for (std::size_t k = skip; k < record.fields.size(); ++k) {
      const std::string& text = record.fields[k].text;
      int column = fileColumn(k);
      if (text.empty())
        Fail(Where(name, record.line, column, rowName) +
             "an empty field; every value must be a number" +
             (format == DataFormat::Tsv
                  ? " (read as tab-separated, where two tabs in a row leave a field empty)"
                  : ""));
      if (IsMissing(text))
        Fail(Where(name, record.line, column, rowName) + Quoted(text) +
             " is a missing value; every value must be a number");
      Extended value = 0;
      if (!TextToReal(text.data(), static_cast<int>(text.size()), &value))
        Fail(Where(name, record.line, column, rowName) + Quoted(text) + " is not a number");
      c.values.push_back(value);
    }
  }
  return c;
}

std::string Described(const char* role, const Configuration& c) {
  std::string text = role;
  if (!c.name.empty()) text.append(" ").append(Quoted(c.name));
  return text;
}

// "b.csv", line 4: or, without a layout, the target "b.csv":
std::string RowPlace(const char* role, const Configuration& c, const DataFileLayout* layout,
                     int row) {
  if (layout != nullptr && row >= 1 && row <= static_cast<int>(layout->rowLines.size()))
    return Where(c.name, layout->rowLines[static_cast<std::size_t>(row - 1)]);
  return Described(role, c) + ": ";
}

}  // namespace

Configuration ParseDataText(const std::string& bytes, const std::string& name,
                            const DataFileOptions& options, DataFileLayout* layout) {
  CallerFloatState caller;
  // Nothing but number conversions computes here: one masked setting serves them all.
  MaskedConversion masked;
  return Parse(bytes, name, options, layout);
}

Configuration ParseDataText(const std::string& bytes, const std::string& name, DataFormat format,
                            DataFileLayout* layout) {
  DataFileOptions options;
  options.format = format;
  return ParseDataText(bytes, name, options, layout);
}

Configuration ReadDataFile(const std::string& path, const DataFileOptions& options,
                           DataFileLayout* layout) {
  return ParseDataText(ReadWholeFile(path), path, options, layout);
}

Configuration ReadDataFile(const std::string& path, DataFormat format, DataFileLayout* layout) {
  DataFileOptions options;
  options.format = format;
  return ReadDataFile(path, options, layout);
}

std::vector<std::string> MatchDataFiles(const Configuration& reference, const Configuration& target,
                                        const DataFileLayout* referenceLayout,
                                        const DataFileLayout* targetLayout) {
  auto fail = [](const std::string& words) {
    throw Error(InvalidNumericFormat, "MatchDataFiles", words);
  };
  if (reference.rows != target.rows) {
    bool targetLonger = target.rows > reference.rows;
    const Configuration& longer = targetLonger ? target : reference;
    const Configuration& shorter = targetLonger ? reference : target;
    const char* longerRole = targetLonger ? "the target" : "the reference";
    const char* shorterRole = targetLonger ? "the reference" : "the target";
    int row = shorter.rows + 1;
    fail(RowPlace(longerRole, longer, targetLonger ? targetLayout : referenceLayout, row) + "row " +
         std::to_string(row) + " has no partner: " + Described(shorterRole, shorter) + " has " +
         std::to_string(shorter.rows) + " rows and " + Described(longerRole, longer) + " " +
         std::to_string(longer.rows) + "; both need one row per observation");
  }
  if (reference.columns != target.columns)
    fail(RowPlace("the target", target, targetLayout, 1) + std::to_string(target.columns) +
         " values per row, where " + Described("the reference", reference) + " has " +
         std::to_string(reference.columns) + "; both need the same dimensions");
  if (reference.rowNames.empty()) return target.rowNames;
  if (target.rowNames.empty()) return reference.rowNames;
  for (std::size_t i = 0; i < reference.rowNames.size() && i < target.rowNames.size(); ++i) {
    if (reference.rowNames[i] == target.rowNames[i]) continue;
    int row = static_cast<int>(i) + 1;
    fail(RowPlace("the target", target, targetLayout, row) + "row " + std::to_string(row) +
         " is named " + Quoted(target.rowNames[i]) + " where " +
         Described("the reference", reference) + " names it " + Quoted(reference.rowNames[i]) +
         "; the row names must be the same, in the same order");
  }
  return reference.rowNames;
}

std::vector<std::string> ReadLabelFile(const std::string& path) {
  std::string bytes = ReadWholeFile(path);
  std::size_t pos = bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  std::vector<std::string> labels;
  while (pos < bytes.size()) {
    std::size_t end = pos;
    while (end < bytes.size() && !IsLineEnd(bytes[end])) ++end;
    std::size_t first = pos, last = end;
    while (first < last && (bytes[first] == ' ' || bytes[first] == '\t')) ++first;
    while (last > first && (bytes[last - 1] == ' ' || bytes[last - 1] == '\t')) --last;
    bool quoted = last - first >= 2 && bytes[first] == '"' && bytes[last - 1] == '"';
    if (quoted) ++first, --last;
    if (quoted || last > first) labels.emplace_back(bytes, first, last - first);
    pos = end;
    if (pos < bytes.size() && bytes[pos] == '\r') ++pos;
    if (pos < bytes.size() && bytes[pos] == '\n') ++pos;
  }
  if (labels.empty()) Fail(Quoted(path) + ": no labels");
  return labels;
}

const char* DataFormatName(DataFormat format) {
  switch (format) {
    case DataFormat::Blank:
      return "blank";
    case DataFormat::Csv:
      return "csv";
    case DataFormat::Tsv:
      return "tsv";
    default:
      return "detect";
  }
}

}  // namespace procrustes
