// Configurations from data files: the dialogue's blank-separated values, CSV, CSV with
// semicolons and decimal commas (R's write.csv2, Excel in most European locales), TSV.
//
// A file holds one row of values per observation. The form is found from the
// first line that is not empty (a semicolon outside quotes, where the line
// does not read as commas between numbers: CSV2; else a comma: CSV; else a
// tab: TSV; else values separated by blanks), unless the caller names it. An
// optional header line and an optional first column of row names are found
// from the file too, unless the caller says:
//
// - a field is a label when it is neither a number (quoted or not) nor a
//   missing value;
// - the first line is a header when any field after its first is a label,
//   when it is a single label, when its first field is empty and the rest
//   count 0, 1, ... or 1, 2, ... (pandas' header of an unnamed frame), when
//   it is 0, 1, ..., k - 1 in CSV, CSV2 or TSV (the same without the index),
//   or when it quotes every field and is one field shorter than the next row,
//   which starts with a name (R's write.table of numbered columns);
// - the first column holds row names when every row starts with a name (a
//   label, or a quoted number in a row whose values are not all quoted: R
//   quotes its row names "1", "2" and no number), when the header's first
//   field is empty (R's write.csv, pandas' to_csv), when the header has one
//   field less than the rows (R's write.table), or when, in rows of two
//   fields or more, its fields are the row numbers 0, 1, ... or 1, 2, ...,
//   quoted or not (pandas' and R's default index).
//
// Quoted fields may hold separators, line ends and a doubled quote (""); in
// TSV and the blank form a quote may also be written \" as R's write.table
// does. Empty lines are skipped, a UTF-8 byte-order mark at the start too; a
// UTF-16 or UTF-32 file is refused as such.
//
// The file is read as a stream, and refused as soon as it passes a limit: rows
// beyond the memory left (Error 203, weighed before each block of rows is
// kept, for the values and the configuration they become), a line longer than
// MaxLineBytes (106). Every value is read by the program's own
// number reader, the dialogue's, so a token gives the bits the dialogue reads
// from it; a value has at most 64 characters and a digit, as in the dialogue
// (where a point alone is 0, here it is a missing value). Failures are Error
// with the code 2, 3, 4, 5 or 162 for a file that cannot be read (as the
// dialogue's reader maps them), and 106 for its content: a value that is not
// a number or out of range, a missing value (NA, NaN, ".", an empty field),
// rows of unequal length, a header of the wrong length, a quote left open, a
// file without values. The words name the file, the line and, for a value,
// the column (fields counted from 1, the row names' included) and the row's
// name.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "library/procrustes.h"

namespace procrustes {

enum class DataFormat { Detect, Blank, Csv, Tsv, Csv2 };

// A header line or a column of row names: found from the file, or as the caller says.
enum class Presence { Detect, Yes, No };

// Some 16,000 values at their longest (64 characters), a name and a label.
constexpr std::size_t MaxLineBytes = 1 << 20;

// How to read a file.
struct DataFileOptions {
  DataFormat format = DataFormat::Detect;
  Presence header = Presence::Detect;
  Presence rowNames = Presence::Detect;  // Yes: the first field of every row
  // The header's name of a column of labels, such as the strata of a test: it
  // is no column of values, so it is taken out of the header and the rows
  // before the row names and the values are found, and its fields go to the
  // layout's labels. A label may be any text but a missing value (NA, None,
  // nan, an empty field, quoted or not). Empty: none.
  std::string labelColumn;
  // A file without a header, or without a field of that name in it, is read
  // as if no column was asked for (labelField 0); else it is refused, before
  // any value is read, with Error 106 from LabelColumnProcedure, whose words
  // name the columns the file has.
  bool labelColumnOptional = false;
};

// The procedure of the Error for a column of labels that is not there.
constexpr char LabelColumnProcedure[] = "FindLabelColumn";

// How a file was read: its form, and the line of each row, for messages.
struct DataFileLayout {
  DataFormat format = DataFormat::Detect;  // never Detect once read
  bool header = false;
  bool rowNames = false;
  // Found from the file rather than asked for: what a caller should tell.
  bool headerFound = false, rowNamesFound = false;
  std::vector<int> rowLines;  // the line (from 1) each row starts on
  // The field of the rows (from 1, the row names' counted) that held the
  // column of labels, 0 when there was none, and that field of each row.
  int labelField = 0;
  std::vector<std::string> labels;
};

// Reads a configuration; rows, columns, values, names and `name` (the path)
// are set. The caller's floating-point state is left as it was.
Configuration ReadDataFile(const std::string& path, DataFormat format = DataFormat::Detect,
                           DataFileLayout* layout = nullptr);
Configuration ReadDataFile(const std::string& path, const DataFileOptions& options,
                           DataFileLayout* layout);

// The same from the bytes of a file; `name` stands for the file in messages.
Configuration ParseDataText(const std::string& bytes, const std::string& name,
                            DataFormat format = DataFormat::Detect,
                            DataFileLayout* layout = nullptr);
Configuration ParseDataText(const std::string& bytes, const std::string& name,
                            const DataFileOptions& options, DataFileLayout* layout);

// The two configurations of one analysis must describe the same observations:
// as many rows, as many values per row and, when both name their rows, the
// same names in the same order. Error 106 names the first row that differs
// and its line (from the layouts, when given). Returns the row names to carry:
// the reference's, or the target's when only it has them.
std::vector<std::string> MatchDataFiles(const Configuration& reference, const Configuration& target,
                                        const DataFileLayout* referenceLayout = nullptr,
                                        const DataFileLayout* targetLayout = nullptr);

// One label a line, for the strata of a test (R's writeLines, pandas'
// to_csv(index=False, header=False) of one column): blanks around a label and
// a pair of quotes around it are dropped, empty lines skipped. Error 106 for
// a file without labels or with a missing one (NA, None, nan, "" and the
// other marks), as ReadDataFile's codes for one that cannot be read; 203 for
// more labels than a configuration can have rows.
std::vector<std::string> ReadLabelFile(const std::string& path);

// A label the readers take for a missing one: NA, None, nan, an empty one and the other marks.
bool IsMissingLabelText(const std::string& label);

// "csv", "tsv", "csv2", "blank"; "detect" for Detect.
const char* DataFormatName(DataFormat format);

// The role, and the configuration's quoted name when it has one ("the reference \"a.csv\""),
// as messages name a configuration.
std::string Described(const char* role, const Configuration& c);

}  // namespace procrustes
