// Data files to configurations: a stream of records and fields, the header and row names, the
// values.
#include "library/data_file.h"

#include <climits>
#include <cstddef>
#include <cstdint>

#include "library/caller_float_state.h"
#include "matrix/storage.h"
#include "arithmetic/float_control.h"
#include "arithmetic/number_text.h"
#include "system/platform.h"
#include "system/run_error.h"
#include "system/heap.h"
#include "system/shown_text.h"
#include "system/text_file.h"

namespace procrustes {
namespace {

constexpr char Procedure[] = "ReadDataFile";
constexpr char EndOfFileMark = 26;
constexpr std::size_t Chunk = 65536;
constexpr std::size_t NoField = static_cast<std::size_t>(-1);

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

[[noreturn]] void FailTooMany(const std::string& words) {
  throw Error(HeapOverflow, Procedure, words);
}

// "x.csv", line 3 (row "site2"), column 2: ...
std::string Where(const std::string& name, int line, int column = 0,
                  const std::string* rowName = nullptr) {
  std::string where = Quoted(name) + ", line " + std::to_string(line);
  if (rowName != nullptr) where += " (row " + Quoted(*rowName) + ")";
  if (column > 0) where += ", column " + std::to_string(column);
  return where + ": ";
}

bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The bytes of a file or of a text, a chunk at a time: a window that keeps
// what is not consumed yet, so that memory stays bounded by the longest record.
struct Input {
  const std::string& name;
  int handle = -1;  // a file's; -1 for `memory`
  const std::string* memory = nullptr;
  std::string window;  // a file's bytes from `base` on
  const char* data = nullptr;
  std::size_t size = 0, pos = 0;
  std::uint64_t base = 0;  // the offset of data[0]
  bool ended = false;
  // The offset of the current line, whose bytes may not pass MaxLineBytes.
  std::uint64_t lineStart = 0;
  int line = 1;

  Input(const std::string& path, int fileHandle) : name(path), handle(fileHandle) {}
  Input(const std::string& text, const std::string& label) : name(label), memory(&text) {
    data = text.data();
  }
  Input(const Input&) = delete;
  Input& operator=(const Input&) = delete;
  ~Input() {
    int ignored = 0;
    if (handle >= 0) PlatformClose(handle, &ignored);
  }

  std::uint64_t Offset() const { return base + pos; }

  // One chunk more after the bytes held; false at the end of the bytes.
  bool Refill() {
    if (ended) return false;
    if (base + size - lineStart > MaxLineBytes)
      Fail(Where(name, line) + "a line longer than " + std::to_string(MaxLineBytes) +
           " bytes, more than any row of values can be; is this a data file?");
    if (memory != nullptr) {
      std::size_t more = memory->size() - size < Chunk ? memory->size() - size : Chunk;
      if (more == 0) ended = true;
      size += more;
      return more > 0;
    }
    window.erase(0, pos);
    base += pos;
    pos = 0;
    std::size_t held = window.size();
    window.resize(held + Chunk);
    int error = 0;
    int got = PlatformRead(handle, reinterpret_cast<std::uint8_t*>(&window[held]),
                           static_cast<int>(Chunk), &error);
    if (got < 0)
      throw Error(error, Procedure, "cannot read " + Quoted(name) + ": " + SystemWords(error));
    window.resize(held + static_cast<std::size_t>(got));
    data = window.data();
    size = window.size();
    if (got == 0) ended = true;
    return got > 0;
  }
  bool More() { return pos < size || Refill(); }
  // The byte k after the next, if there is one.
  bool Ahead(std::size_t k, char* c) {
    while (pos + k >= size)
      if (!Refill()) return false;
    *c = data[pos + k];
    return true;
  }
  // CR LF, CR or LF.
  void TakeLineEnd() {
    char next = 0;
    if (data[pos] == '\r' && Ahead(1, &next) && next == '\n') ++pos;
    ++pos;
    if (line == INT_MAX) Fail(Quoted(name) + ": more lines than can be counted");
    ++line;
    lineStart = Offset();
  }
};

[[noreturn]] void FailEncoding(const std::string& name, const char* encoding, bool marked) {
  Fail(Quoted(name) + " is " + encoding + " text" + (marked ? "" : " (from its first bytes)") +
       ", which this reader does not take: save it as UTF-8 or ASCII (in Excel \"CSV UTF-8\"), "
       "or convert it with iconv -f " +
       encoding + " -t UTF-8");
}

// Skips a UTF-8 byte-order mark; refuses UTF-16 and UTF-32, marked or by their zero bytes.
void CheckEncoding(Input& in) {
  unsigned char b[4] = {};
  int got = 0;
  for (char c; got < 4 && in.Ahead(static_cast<std::size_t>(got), &c); ++got)
    b[got] = static_cast<unsigned char>(c);
  if (got >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) {
    in.pos += 3;
    in.lineStart = in.Offset();
    return;
  }
  if (got >= 4 && b[0] == 0xFF && b[1] == 0xFE && b[2] == 0 && b[3] == 0)
    FailEncoding(in.name, "UTF-32LE", true);
  if (got >= 4 && b[0] == 0 && b[1] == 0 && b[2] == 0xFE && b[3] == 0xFF)
    FailEncoding(in.name, "UTF-32BE", true);
  if (got >= 2 && b[0] == 0xFF && b[1] == 0xFE) FailEncoding(in.name, "UTF-16LE", true);
  if (got >= 2 && b[0] == 0xFE && b[1] == 0xFF) FailEncoding(in.name, "UTF-16BE", true);
  if (got == 4 && b[0] != 0 && b[1] == 0 && b[2] != 0 && b[3] == 0)
    FailEncoding(in.name, "UTF-16LE", false);
  if (got == 4 && b[0] == 0 && b[1] != 0 && b[2] == 0 && b[3] != 0)
    FailEncoding(in.name, "UTF-16BE", false);
}

// The form TextToReal reads, of any length and with or without a digit: a
// sign, digits with a point (a comma where `decimalComma`), an exponent.
bool HasNumberForm(const std::string& t, bool decimalComma) {
  const char point = decimalComma ? ',' : '.';
  std::size_t i = 0, n = t.size();
  if (i < n && (t[i] == '+' || t[i] == '-')) ++i;
  if (i >= n || !(IsDigit(t[i]) || t[i] == point)) return false;
  while (i < n && IsDigit(t[i])) ++i;
  if (i < n && t[i] == point)
    for (++i; i < n && IsDigit(t[i]);) ++i;
  if (i < n && (t[i] == 'e' || t[i] == 'E'))
    return HasIntegerForm(t.data() + i + 1, static_cast<int>(n - i - 1));
  return i == n;
}

bool LooksLikeNumber(const std::string& t, DataFormat format) {
  return HasNumberForm(t, false) || (format == DataFormat::Csv2 && HasNumberForm(t, true));
}

// The marks R, pandas, Python, SAS and spreadsheets write for a value that is not there.
bool IsMissing(const std::string& text) {
  static const char* const Marks[] = {"",    "NA",   "NaN",  "nan",  "NAN", "<NA>",
                                      "N/A", "#N/A", "null", "NULL", "."};
  for (const char* mark : Marks)
    if (text == mark) return true;
  return false;
}

// A label of a stratum may be any text but the marks of a missing one.
bool IsMissingLabel(const std::string& text) { return IsMissing(text) || text == "None"; }

bool IsLabel(const Field& field, DataFormat format) {
  return !IsMissing(field.text) && !LooksLikeNumber(field.text, format);
}

// Why a token that TextToReal does not take, or that has no digit, is no value.
std::string RefusedValueWords(const std::string& text, DataFormat format) {
  const bool csv2 = format == DataFormat::Csv2;
  if (static_cast<int>(text.size()) > MaxRealLength) return InvalidTokenWords(text, MaxRealLength);
  if (csv2 && text.find('.') != std::string::npos && HasNumberForm(text, false))
    return Quoted(text) +
           " has a point, where this file (read as semicolon-separated, with decimal commas) "
           "marks decimals with a comma; a point may be a thousands separator";
  if (!HasNumberForm(text, csv2)) return Quoted(text) + " is not a number";
  std::size_t mantissa = text.find_first_of("eE");
  bool digit = false;
  for (std::size_t k = 0; k < text.size() && k < mantissa; ++k) digit = digit || IsDigit(text[k]);
  if (!digit) return Quoted(text) + " is not a number: it has no digits";
  std::int32_t exponent = 0;
  bool small = mantissa != std::string::npos &&
               TextToInteger(text.data() + mantissa + 1,
                             static_cast<int>(text.size() - mantissa - 1), &exponent) &&
               exponent >= -4998 && exponent <= 4998;
  if (mantissa != std::string::npos && !small)
    return Quoted(text) + " is out of range: the exponent must be from -4998 to 4998";
  return Quoted(text) + " is out of range: larger in magnitude than the largest number, about " +
         "1.19e4932";
}

// A value by the dialogue's reader, the bits it gives; false with the words of a refusal.
bool ReadValue(const std::string& text, DataFormat format, Extended* value, std::string* words) {
  const int count = static_cast<int>(text.size());
  if (count > 0 && count <= MaxRealLength) {
    char pointed[MaxRealLength];
    const char* token = text.data();
    bool usable = true;
    if (format == DataFormat::Csv2) {
      for (int k = 0; k < count; ++k) {
        pointed[k] =
            text[static_cast<std::size_t>(k)] == ',' ? '.' : text[static_cast<std::size_t>(k)];
        usable = usable && text[static_cast<std::size_t>(k)] != '.';
      }
      token = pointed;
    }
    bool digit = false;
    for (int k = 0; k < count && token[k] != 'e' && token[k] != 'E'; ++k)
      digit = digit || IsDigit(token[k]);
    if (usable && digit && TextToReal(token, count, value)) return true;
  }
  if (text.empty()) {
    *words = "an empty field; every value must be a number";
    if (format == DataFormat::Tsv)
      *words += " (read as tab-separated, where two tabs in a row leave a field empty)";
  } else if (IsMissing(text)) {
    *words = Quoted(text) + " is a missing value; every value must be a number";
  } else {
    *words = RefusedValueWords(text, format);
  }
  return false;
}

// Numbers alone, between blanks and tabs: the dialogue's form, where a run of
// tabs is one separator as a run of blanks is.
bool HoldsNumbersOnly(const std::string& line) {
  std::size_t pos = 0;
  bool any = false;
  Extended value;
  while (pos < line.size()) {
    while (pos < line.size() && static_cast<unsigned char>(line[pos]) <= 32) ++pos;
    std::size_t start = pos;
    while (pos < line.size() && static_cast<unsigned char>(line[pos]) > 32) ++pos;
    if (pos == start) break;
    std::string token = line.substr(start, pos - start);
    if (!TextToReal(token.data(), static_cast<int>(token.size()), &value)) return false;
    any = true;
  }
  return any;
}

// R's write.csv2: semicolons between fields outside quotes, no tab, and a comma
// in an unquoted field only as a decimal mark.
bool IsSemicolonForm(const std::string& line) {
  std::vector<std::string> fields(1);
  bool semicolon = false, quoted = false;
  for (char c : line) {
    if (c == '"') quoted = !quoted;
    if (quoted || c == '"') {
      if (!quoted) fields.back().push_back('q');  // a quoted field counts as a label
      continue;
    }
    if (c == '\t') return false;  // TSV, with a semicolon in a name
    if (c == ';') {
      semicolon = true;
      fields.emplace_back();
    } else if (c != ' ') {
      fields.back().push_back(c);
    }
  }
  if (!semicolon) return false;
  for (const std::string& field : fields)
    if (field.find(',') != std::string::npos && !HasNumberForm(field, true)) return false;
  return true;
}

// The form of the first line that holds more than blanks; none, the blank form.
DataFormat DetectFormat(Input& in) {
  std::size_t k = 0;
  char c = 0;
  while (in.Ahead(k, &c)) {
    std::string line;
    bool blank = true, comma = false, tab = false;
    for (; in.Ahead(k, &c) && !IsLineEnd(c); ++k) {
      if (static_cast<unsigned char>(c) > 32) blank = false;
      comma = comma || c == ',';
      tab = tab || c == '\t';
      line.push_back(c);
    }
    if (!blank) {
      if (line.find(';') != std::string::npos && IsSemicolonForm(line)) return DataFormat::Csv2;
      if (comma) return DataFormat::Csv;
      return tab && !HoldsNumbersOnly(line) ? DataFormat::Tsv : DataFormat::Blank;
    }
    ++k;
  }
  return DataFormat::Blank;
}

const char* FormWords(DataFormat format) {
  switch (format) {
    case DataFormat::Csv:
      return "read as CSV, fields separated by commas";
    case DataFormat::Csv2:
      return "read as CSV with semicolons between fields and decimal commas";
    case DataFormat::Tsv:
      return "read as TSV, fields separated by tabs";
    default:
      return "read as values separated by blanks";
  }
}

// Splits the stream into records of fields. A quoted field may hold
// separators, line ends and doubled quotes ("" as R's write.csv and pandas
// write them); blanks around a CSV or TSV field are not part of it; empty
// lines are no records.
struct Tokenizer {
  Input& in;
  DataFormat format;
  bool stopped = false;  // the dialogue's form ends at Ctrl-Z

  bool CommaForm() const { return format == DataFormat::Csv || format == DataFormat::Csv2; }
  bool AtEnd() {
    if (stopped || !in.More()) return true;
    stopped = format == DataFormat::Blank && in.data[in.pos] == EndOfFileMark;
    return stopped;
  }
  char Peek() const { return in.data[in.pos]; }
  bool IsSeparator(char c) const {
    if (format == DataFormat::Csv) return c == ',';
    if (format == DataFormat::Csv2) return c == ';';
    if (format == DataFormat::Tsv) return c == '\t';
    return static_cast<unsigned char>(c) <= 32 && !IsLineEnd(c);
  }
  bool IsTrimmed(char c) const { return c == ' ' || (CommaForm() && c == '\t'); }
  void SkipTrimmed() {
    while (!AtEnd() && IsTrimmed(Peek())) ++in.pos;
  }

  // R's write.table writes a quote within a quoted field as \", and leaves a
  // backslash as it is: so \" ends the field when a separator follows.
  bool EscapesQuote() {
    char c = 0;
    if (!in.Ahead(1, &c) || c != '"') return false;
    std::size_t next = 2;
    while (in.Ahead(next, &c) && IsTrimmed(c)) ++next;
    if (!in.Ahead(next, &c) || (format == DataFormat::Blank && c == EndOfFileMark)) return false;
    return !IsSeparator(c) && !IsLineEnd(c);
  }

  void QuotedField(Field& field, int column) {
    field.quoted = true;
    int opened = in.line;
    ++in.pos;
    for (;;) {
      if (AtEnd())
        Fail(Where(in.name, opened, column) + "the quote opened on this line is not closed");
      char c = Peek();
      if (c == '\\' && format != DataFormat::Csv && format != DataFormat::Csv2 && EscapesQuote()) {
        field.text.push_back('"');
        in.pos += 2;
      } else if (c == '"') {
        ++in.pos;
        if (AtEnd() || Peek() != '"') break;
        field.text.push_back('"');
        ++in.pos;
      } else if (IsLineEnd(c)) {
        std::uint64_t lineStart = in.lineStart;
        std::uint64_t before = in.Offset();
        in.TakeLineEnd();
        // A quoted line end does not end the record: its bytes count on.
        in.lineStart = lineStart;
        field.text.append(c == '\r' && in.Offset() - before == 2 ? "\r\n" : std::string(1, c));
      } else {
        field.text.push_back(c);
        ++in.pos;
      }
    }
    if (format != DataFormat::Blank) SkipTrimmed();
    if (!AtEnd() && !IsSeparator(Peek()) && !IsLineEnd(Peek()))
      Fail(Where(in.name, in.line, column) + "text after the closing quote of " +
           Quoted(field.text));
  }

  void PlainField(Field& field) {
    while (!AtEnd() && !IsSeparator(Peek()) && !IsLineEnd(Peek()))
      field.text.push_back(in.data[in.pos++]);
    while (!field.text.empty() && IsTrimmed(field.text.back())) field.text.pop_back();
  }

  Field& NewField(Record& record) {
    record.fields.emplace_back();
    return record.fields.back();
  }

  // False at the end of the content.
  bool Next(Record& record) {
    for (;;) {
      if (AtEnd()) return false;
      record.fields.clear();
      record.line = in.line;
      if (format == DataFormat::Blank) {
        for (;;) {
          while (!AtEnd() && IsSeparator(Peek())) ++in.pos;
          if (AtEnd() || IsLineEnd(Peek())) break;
          int column = static_cast<int>(record.fields.size()) + 1;
          Field& field = NewField(record);
          if (Peek() == '"') {
            QuotedField(field, column);
          } else {
            PlainField(field);
          }
        }
      } else {
        for (;;) {
          SkipTrimmed();
          int column = static_cast<int>(record.fields.size()) + 1;
          Field& field = NewField(record);
          if (!AtEnd() && Peek() == '"') {
            QuotedField(field, column);
          } else {
            PlainField(field);
          }
          if (AtEnd() || !IsSeparator(Peek())) break;
          ++in.pos;
        }
      }
      if (!AtEnd()) in.TakeLineEnd();
      bool empty =
          record.fields.empty() ||
          (record.fields.size() == 1 && !record.fields[0].quoted && record.fields[0].text.empty());
      if (!empty) return true;
    }
  }
};

// The first field names the row: a label, but a quoted number only when the
// row's values are not all quoted too (a file that quotes everything).
bool StartsWithName(const Record& record, DataFormat format) {
  const Field& first = record.fields[0];
  if (!first.quoted) return IsLabel(first, format);
  if (!LooksLikeNumber(first.text, format)) return true;
  for (std::size_t k = 1; k < record.fields.size(); ++k)
    if (!record.fields[k].quoted) return true;
  return false;
}

bool IsRowNumber(const std::string& text, int base, int row) {
  return text == std::to_string(base + row);
}

// pandas writes an unnamed frame's header as ",0,1,2".
bool IsCountingHeader(const Record& header) {
  if (header.fields.size() < 2 || !header.fields[0].text.empty()) return false;
  for (int base = 0; base <= 1; ++base) {
    bool counting = true;
    for (std::size_t k = 1; k < header.fields.size() && counting; ++k)
      counting = IsRowNumber(header.fields[k].text, base, static_cast<int>(k) - 1);
    if (counting) return true;
  }
  return false;
}

// pandas' to_csv(index=False) of an unnamed frame: "0,1,2", quoted or not.
bool IsColumnNumbers(const Record& header) {
  if (header.fields.size() < 2) return false;
  for (std::size_t k = 0; k < header.fields.size(); ++k)
    if (!IsRowNumber(header.fields[k].text, 0, static_cast<int>(k))) return false;
  return true;
}

bool IsHeader(const Record& first, const Record* second, DataFormat format) {
  for (std::size_t k = 1; k < first.fields.size(); ++k)
    if (IsLabel(first.fields[k], format)) return true;
  if (first.fields.size() == 1 && IsLabel(first.fields[0], format)) return true;
  if (second == nullptr) return false;
  if (IsCountingHeader(first)) return true;
  // The dialogue's files have no header: a first row 0 1 there is a point.
  if (format != DataFormat::Blank && IsColumnNumbers(first)) return true;
  bool allQuoted = true;
  for (const Field& field : first.fields) allQuoted = allQuoted && field.quoted;
  return allQuoted && second->fields.size() == first.fields.size() + 1 &&
         StartsWithName(*second, format);
}

int OpenFile(const std::string& path) {
  int error = 0;
  int handle = PlatformOpenForReading(path.c_str(), &error);
  if (handle < 0)
    throw Error(error, Procedure, "cannot open " + Quoted(path) + ": " + SystemWords(error));
  return handle;
}

[[noreturn]] void FailLabelColumn(const Record& header, bool present, const std::string& column,
                                  const std::string& name) {
  std::string words = Quoted(name);
  if (!present) {
    words += " has no header line to name a column " + Quoted(column);
  } else {
    words += " has no column " + Quoted(column) + "; its columns are";
    const char* separator = " ";
    for (const Field& field : header.fields) {
      if (field.text.empty()) continue;
      words += separator + Quoted(field.text);
      separator = ", ";
    }
  }
  throw Error(InvalidNumericFormat, LabelColumnProcedure, words);
}

// One file's reading: the decisions made from its first records, what the
// first field of every row says about row names, and the values in blocks.
struct Reading {
  const std::string& name;
  const DataFileOptions& options;
  DataFormat format;
  bool header = false;
  Record headerRecord;
  std::size_t headerAt = NoField;    // the column of labels in the header, before it was taken out
  std::size_t labelField = NoField;  // and in the rows
  std::size_t rawWidth = 0, width = 0;  // the first row's fields, with and without the labels
  int firstLine = 0;
  bool namesCertain = false;  // the header says the first field names the rows
  // The first field of every row and what it says.
  std::vector<Field> firsts;
  bool allNames = true, from0 = true, from1 = true;
  int badLine = 0;
  std::string badWords;  // the refusal of the first one that is no value
  std::vector<std::vector<Extended>> blocks;
  std::size_t rowsPerBlock = 1;
  std::vector<int> lines;
  std::vector<std::string> labels;

  Reading(const std::string& file, const DataFileOptions& asked, DataFormat form)
      : name(file), options(asked), format(form) {}

  int FileColumn(std::size_t k) const {
    return static_cast<int>(k) + (labelField != NoField && k >= labelField ? 2 : 1);
  }
  bool NumberedRows() const { return width >= 2 && firsts.size() >= 2 && (from0 || from1); }
  // The decision as it would be if the file ended after the rows read so far.
  bool RowNamesSoFar() const {
    if (options.rowNames != Presence::Detect) return options.rowNames == Presence::Yes;
    return namesCertain || allNames || NumberedRows();
  }

  void FirstDataRow(const Record& row) {
    firstLine = row.line;
    rawWidth = row.fields.size();
    if (!options.labelColumn.empty() && header) {
      const std::vector<Field>& names = headerRecord.fields;
      for (std::size_t k = 0; k < names.size(); ++k) {
        if (names[k].text != options.labelColumn) continue;
        if (headerAt != NoField)
          Fail(Where(name, headerRecord.line) + "fields " + std::to_string(headerAt + 1) + " and " +
               std::to_string(k + 1) + " of the header are both named " +
               Quoted(options.labelColumn) + "; the column of labels must be one");
        headerAt = k;
      }
    }
    if (headerAt == NoField && !options.labelColumn.empty() && !options.labelColumnOptional)
      FailLabelColumn(headerRecord, header, options.labelColumn, name);
    if (headerAt != NoField) {
      // R's write.table leaves the row names' field out of the header.
      labelField = headerRecord.fields.size() + 1 == rawWidth ? headerAt + 1 : headerAt;
      if (labelField >= rawWidth)
        Fail(Where(name, row.line) + Counted(rawWidth, "field") +
             ", none of them under the header's " + Quoted(options.labelColumn) + " (field " +
             std::to_string(labelField + 1) + ")");
      headerRecord.fields.erase(headerRecord.fields.begin() +
                                static_cast<std::ptrdiff_t>(headerAt));
    }
    width = rawWidth - (labelField == NoField ? 0 : 1);
    if (header) {
      const std::size_t h = headerRecord.fields.size();
      if (h != width && h + 1 != width)
        Fail(Where(name, headerRecord.line) + "the header has " + Counted(h, "field") +
             " for rows of " + Counted(width, "field"));
      namesCertain = options.rowNames == Presence::Detect &&
                     (h + 1 == width || headerRecord.fields[0].text.empty());
    }
    rowsPerBlock = width < Chunk ? Chunk / width : 1;
  }

  // Before each block of rows: the block, and the configuration that the
  // blocks read so far and this one become at the end, each value once more,
  // must fit in what the system and the heap can still give.
  void CheckMemoryForBlock(const Record& row) {
    const std::uint64_t block = rowsPerBlock * width * sizeof(Extended);
    const std::uint64_t held = blocks.size() * block;
    const std::uint64_t wanted = block + held + block;
    const std::uint64_t left = MemoryLeftFor(wanted);
    if (wanted > left)
      FailTooMany(Where(name, row.line) + "row " + std::to_string(lines.size()) + " of " +
                  Counted(width, "field") + ": the rows so far and the next " +
                  std::to_string(rowsPerBlock) + " need " + std::to_string(wanted) +
                  " bytes as they are read and kept, and " + std::to_string(left) +
                  " are available (the least of the address space left, the container's "
                  "memory left, MemAvailable and the heap's limit)");
  }

  void Row(Record& row) {
    if (lines.empty()) FirstDataRow(row);
    if (row.fields.size() != rawWidth)
      Fail(Where(name, row.line) + Counted(row.fields.size(), "field") + ", where line " +
           std::to_string(firstLine) + " has " + std::to_string(rawWidth) +
           "; every row needs the same number");
    lines.push_back(row.line);
    if (labelField != NoField) {
      Field label = std::move(row.fields[labelField]);
      row.fields.erase(row.fields.begin() + static_cast<std::ptrdiff_t>(labelField));
      if (IsMissingLabel(label.text)) {
        const std::string* rowName = nullptr;
        if (RowNamesSoFar() && (namesCertain || StartsWithName(row, format)))
          rowName = &row.fields[0].text;
        Fail(Where(name, row.line, static_cast<int>(labelField) + 1, rowName) +
             (label.text.empty() ? std::string("an empty field")
                                 : Quoted(label.text) + " is a missing value") +
             " in the column of labels " + Quoted(options.labelColumn) +
             "; every row needs a label");
      }
      labels.push_back(std::move(label.text));
    }
    const int index = static_cast<int>(firsts.size());
    firsts.push_back(row.fields[0]);
    const Field& first = firsts.back();
    allNames = allNames && StartsWithName(row, format);
    from0 = from0 && IsRowNumber(first.text, 0, index);
    from1 = from1 && IsRowNumber(first.text, 1, index);

    if (blocks.empty() || blocks.back().size() == rowsPerBlock * width) {
      CheckMemoryForBlock(row);
      blocks.emplace_back();
      blocks.back().reserve(rowsPerBlock * width);
    }
    std::vector<Extended>& block = blocks.back();
    Extended value = 0;
    std::string words;
    if (ReadValue(first.text, format, &value, &words)) {
      block.push_back(value);
    } else {
      block.push_back(0);
      if (badLine == 0) {
        badLine = row.line;
        badWords = Where(name, row.line, FileColumn(0)) + words;
      }
    }
    // From the second row on the first field can only lose the chance of being a name.
    const bool settled = options.rowNames != Presence::Detect || firsts.size() >= 2;
    if (badLine != 0 && settled && !RowNamesSoFar()) Fail(badWords);
    for (std::size_t k = 1; k < row.fields.size(); ++k) {
      if (!ReadValue(row.fields[k].text, format, &value, &words))
        Fail(Where(name, row.line, FileColumn(k), RowNamesSoFar() ? &first.text : nullptr) + words);
      block.push_back(value);
    }
  }

  Configuration Finish(DataFileLayout* layout) {
    const bool rowNames = RowNamesSoFar();
    const std::size_t skip = rowNames ? 1 : 0;
    const std::size_t p = width - skip;
    if (p == 0)
      Fail(Where(name, firstLine) + "one field only, taken as a row name, and no values (" +
           FormWords(format) + ")");
    if (!rowNames && badLine != 0) Fail(badWords);
    if (header && !rowNames && headerRecord.fields.size() != width)
      Fail(Where(name, headerRecord.line) + "the header has " +
           Counted(headerRecord.fields.size(), "field") + " for rows of " +
           Counted(width, "value") + " and no row names");

    Configuration c;
    c.name = name;
    c.rows = static_cast<int>(lines.size());
    c.columns = static_cast<int>(p);
    if (header) {
      std::size_t from = headerRecord.fields.size() == p ? 0 : 1;
      for (std::size_t k = from; k < headerRecord.fields.size(); ++k)
        c.columnNames.push_back(headerRecord.fields[k].text);
    }
    if (rowNames)
      for (Field& field : firsts) c.rowNames.push_back(std::move(field.text));
    firsts.clear();
    c.values.reserve(static_cast<std::size_t>(c.rows) * p);
    for (std::vector<Extended>& block : blocks) {
      for (std::size_t at = 0; at < block.size(); at += width)
        c.values.insert(c.values.end(), block.begin() + static_cast<std::ptrdiff_t>(at + skip),
                        block.begin() + static_cast<std::ptrdiff_t>(at + width));
      std::vector<Extended>().swap(block);
    }
    if (layout != nullptr) {
      layout->format = format;
      layout->header = header;
      layout->rowNames = rowNames;
      layout->headerFound = header && options.header == Presence::Detect;
      layout->rowNamesFound = rowNames && options.rowNames == Presence::Detect;
      layout->rowLines = std::move(lines);
      layout->labelField = labelField == NoField ? 0 : static_cast<int>(labelField) + 1;
      layout->labels = std::move(labels);
    }
    return c;
  }
};

Configuration Parse(Input& in, const DataFileOptions& options, DataFileLayout* layout) {
  CheckEncoding(in);
  DataFormat format = options.format == DataFormat::Detect ? DetectFormat(in) : options.format;
  Tokenizer tokens{in, format};
  Record first, second;
  if (!tokens.Next(first)) Fail(Quoted(in.name) + ": no rows of values");
  bool haveSecond = tokens.Next(second);
  Reading reading(in.name, options, format);
  reading.header = options.header == Presence::Detect
                       ? IsHeader(first, haveSecond ? &second : nullptr, format)
                       : options.header == Presence::Yes;
  if (reading.header) {
    if (!haveSecond) Fail(Where(in.name, first.line) + "a header and no rows of values");
    reading.headerRecord = std::move(first);
  } else {
    reading.Row(first);
  }
  if (haveSecond) {
    reading.Row(second);
    for (Record record; tokens.Next(record);) reading.Row(record);
  }
  return reading.Finish(layout);
}

}  // namespace

std::string Described(const char* role, const Configuration& c) {
  std::string text = role;
  if (!c.name.empty()) text.append(" ").append(Quoted(c.name));
  return text;
}

namespace {

// "b.csv", line 4: or, without a layout, the target "b.csv":
std::string RowPlace(const char* role, const Configuration& c, const DataFileLayout* layout,
                     int row) {
  if (layout != nullptr && row >= 1 && row <= static_cast<int>(layout->rowLines.size()))
    return Where(c.name, layout->rowLines[static_cast<std::size_t>(row - 1)]);
  return Described(role, c) + ": ";
}

Configuration ParseGuarded(Input& in, const DataFileOptions& options, DataFileLayout* layout) {
  CallerFloatState caller;
  // Nothing but number conversions computes here: one masked setting serves them all.
  MaskedConversion masked;
  return Parse(in, options, layout);
}

}  // namespace

Configuration ParseDataText(const std::string& bytes, const std::string& name,
                            const DataFileOptions& options, DataFileLayout* layout) {
  Input in(bytes, name);
  return ParseGuarded(in, options, layout);
}

Configuration ParseDataText(const std::string& bytes, const std::string& name, DataFormat format,
                            DataFileLayout* layout) {
  DataFileOptions options;
  options.format = format;
  return ParseDataText(bytes, name, options, layout);
}

Configuration ReadDataFile(const std::string& path, const DataFileOptions& options,
                           DataFileLayout* layout) {
  Input in(path, OpenFile(path));
  return ParseGuarded(in, options, layout);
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
  Input in(path, OpenFile(path));
  CheckEncoding(in);
  std::vector<std::string> labels;
  std::string text;
  while (in.More()) {
    const int line = in.line;
    text.clear();
    while (in.More() && !IsLineEnd(in.data[in.pos])) text.push_back(in.data[in.pos++]);
    if (in.More()) in.TakeLineEnd();
    std::size_t first = 0, last = text.size();
    while (first < last && (text[first] == ' ' || text[first] == '\t')) ++first;
    while (last > first && (text[last - 1] == ' ' || text[last - 1] == '\t')) --last;
    bool quoted = last - first >= 2 && text[first] == '"' && text[last - 1] == '"';
    if (quoted) ++first, --last;
    if (!quoted && last == first) continue;
    std::string label = text.substr(first, last - first);
    if (IsMissingLabel(label))
      Fail(Where(path, line) +
           (label.empty() ? std::string("an empty label") : Quoted(label) + " is a missing value") +
           "; every observation needs the label of its stratum");
    labels.push_back(std::move(label));
  }
  if (labels.empty()) Fail(Quoted(path) + ": no labels");
  return labels;
}

bool IsMissingLabelText(const std::string& label) { return IsMissingLabel(label); }

const char* DataFormatName(DataFormat format) {
  switch (format) {
    case DataFormat::Blank:
      return "blank";
    case DataFormat::Csv:
      return "csv";
    case DataFormat::Tsv:
      return "tsv";
    case DataFormat::Csv2:
      return "csv2";
    default:
      return "detect";
  }
}

}  // namespace procrustes
