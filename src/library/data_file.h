// Configurations from data files: the dialogue's blank-separated values, CSV and TSV.
//
// A file holds one row of values per observation. The form is found from the
// first line that is not empty (a comma: CSV; else a tab: TSV; else values
// separated by blanks), unless the caller names it. An optional header line
// and an optional first column of row names are found from the file too:
//
// - a field is a label when it is quoted or is neither a number nor a missing
//   value; R quotes every text and no number, so its row names "1", "2" are
//   labels;
// - the first line is a header when any field after its first is a label,
//   when it is a single label, or when its first field is empty and the rest
//   count 0, 1, ... or 1, 2, ... (pandas' header of an unnamed frame);
// - the first column holds row names when every row starts with a label, when
//   the header's first field is empty (R's write.csv, pandas' to_csv) or when
//   the header has one field less than the rows (R's write.table).
//
// Quoted fields may hold separators, line ends and a doubled quote (""); in
// TSV and the blank form a quote may also be written \" as R's write.table
// does. Empty lines are skipped, a UTF-8 byte-order mark at the start too.
//
// Every value is read by the program's own number reader, the dialogue's, so
// a token gives the bits the dialogue reads from it. Failures are Error with
// the code 2, 3, 4, 5 or 162 for a file that cannot be read (as the dialogue's
// reader maps them), and 106 for its content: a value that is not a number, a
// missing value (NA, NaN, an empty field), rows of unequal length, a header of
// the wrong length, a quote left open, a file without values. The words name
// the file, the line and, for a value, the column (fields counted from 1, the
// row names' included) and the row's name.
#pragma once

#include <string>
#include <vector>

#include "library/procrustes.h"

namespace procrustes {

enum class DataFormat { Detect, Blank, Csv, Tsv };

// How to read a file.
struct DataFileOptions {
  DataFormat format = DataFormat::Detect;
  // The header's name of a column of labels, such as the strata of a test: it
  // is no column of values, so it is taken out of the header and the rows
  // before the row names and the values are found, and its fields go to the
  // layout's labels. A label may be any text but a missing value (NA, an empty
  // field unquoted). Empty: none.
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
// a file without labels, as ReadDataFile's codes for one that cannot be read.
std::vector<std::string> ReadLabelFile(const std::string& path);

// "csv", "tsv", "blank"; "detect" for Detect.
const char* DataFormatName(DataFormat format);

}  // namespace procrustes
