// Data files: the forms R and pandas write, the dialogue's bits, and refusals that say where.
#include "library/data_file.h"

#include <gtest/gtest.h>

#include "library/configuration_reader.h"
#include "matrix/storage.h"
#include "arithmetic/float_control.h"
#include "arithmetic/number_text.h"
#include "test_support.h"

namespace procrustes {
namespace {

using Names = std::vector<std::string>;

// The bits the dialogue reads from each token: its reader is TextToReal.
std::vector<std::string> HexOfTokens(const Names& tokens) {
  // EXPECT_TRUE is used because gtest's ASSERT macros return nothing and so cannot stand in a
  // function with a result. A token that fails to parse is reported by name, and an entry is still
  // pushed for it, so the entries after it stay in step with the values they are compared with.
  std::vector<std::string> hex;
  for (const std::string& token : tokens) {
    Extended v = 0;
    EXPECT_TRUE(TextToReal(token.data(), static_cast<int>(token.size()), &v)) << token;
    hex.push_back(test::HexOf(v));
  }
  return hex;
}

// Turns the values of a parsed configuration into the form HexOfTokens gives for expected tokens.
// Comparing the two vectors checks the number of values, their order and their bits at once, which
// a comparison within a tolerance would not do.
std::vector<std::string> HexOfValues(const std::vector<Extended>& values) {
  std::vector<std::string> hex;
  for (Extended v : values) hex.push_back(test::HexOf(v));
  return hex;
}

// Runs ParseDataText on bytes held in memory, one case after another, and checks the form it
// settled on and the whole configuration it returned. The cases come mostly in near pairs that
// differ in one feature, so a changed detection rule tends to break one of a pair and leave the
// other.
TEST(ReadDataFile, ReadsTheFormsThatRAndPandasWrite) {
  struct Case {
    const char* name;
    std::string bytes;
    // DataFormat::Detect in most cases. The few that name a form check that the caller's word
    // holds, as where runs of tabs are read in the blank form: "\t-0.705\t\t-1.047" gives two
    // values there, while as TSV its empty fields would count.
    DataFormat format;  // asked
    DataFormat read;    // as read
    // Compared with the layout's header, which tells whether the first line was used as one.
    // Whether it was found or asked for is checked in a later test.
    bool header;
    // Counts of the values alone, without the header line or the field of row names. R's write.csv
    // case has three lines of three fields and gives 2 rows and 2 columns.
    int rows, columns;
    // The values are listed row by row, the order in which the configuration keeps them. An empty
    // list of names means that the parsed configuration must have none, not that the names go
    // unchecked.
    Names values, rowNames, columnNames;
  };
  // The values most cases share: the points (-0.705, -1.047) and (0.604, -1.283). They are written
  // with a decimal point even for the semicolon files, so "-0,705" read as CSV2 must give the very
  // bits of "-0.705".
  const Names v = {"-0.705", "-1.047", "0.604", "-1.283"};
  const Case cases[] = {
      {"the dialogue's file",
       "  -0.705   -1.047\n   0.604   -1.283\n",
       DataFormat::Detect,
       DataFormat::Blank,
       false,
       2,
       2,
       v,
       {},
       {}},
      {"blanks and runs of tabs, empty lines, CR LF, no last line end",
       "\r\n\t-0.705 \t\t-1.047\r\n\r\n  \r\n0.604\t-1.283",
       DataFormat::Detect,
       DataFormat::Blank,
       false,
       2,
       2,
       v,
       {},
       {}},
      {"TSV with unquoted names and no header",
       "a\t-0.705\t-1.047\nb\t0.604\t-1.283\n",
       DataFormat::Detect,
       DataFormat::Tsv,
       false,
       2,
       2,
       v,
       {"a", "b"},
       {}},
      {"lone CR line ends",
       "-0.705 -1.047\r0.604 -1.283\r",
       DataFormat::Detect,
       DataFormat::Blank,
       false,
       2,
       2,
       v,
       {},
       {}},
      {"Ctrl-Z ends the dialogue's form",
       "-0.705 -1.047\n0.604 -1.283\n\x1a"
       "garbage\n",
       DataFormat::Detect,
       DataFormat::Blank,
       false,
       2,
       2,
       v,
       {},
       {}},
      {"R write.csv",
       "\"\",\"PC1\",\"PC2\"\n\"a\",-0.705,-1.047\n\"b\",0.604,-1.283\n",
       DataFormat::Detect,
       DataFormat::Csv,
       true,
       2,
       2,
       v,
       {"a", "b"},
       {"PC1", "PC2"}},
      {"R write.csv of unnamed rows: the names are \"1\", \"2\"",
       "\"\",\"V1\",\"V2\"\n\"1\",-0.705,-1.047\n\"2\",0.604,-1.283\n",
       DataFormat::Detect,
       DataFormat::Csv,
       true,
       2,
       2,
       v,
       {"1", "2"},
       {"V1", "V2"}},
      {"R write.csv on Windows, after a byte-order mark",
       "\xEF\xBB\xBF\"\",\"PC1\",\"PC2\"\r\n\"a\",-0.705,-1.047\r\n\"b\",0.604,-1.283\r\n",
       DataFormat::Detect,
       DataFormat::Csv,
       true,
       2,
       2,
       v,
       {"a", "b"},
       {"PC1", "PC2"}},
      {"R write.table with tabs: the header one field short",
       "\"PC1\"\t\"PC2\"\n\"s\\\"1\"\t-0.705\t-1.047\n\"c\\\"\t0.604\t-1.283\n",
       DataFormat::Detect,
       DataFormat::Tsv,
       true,
       2,
       2,
       v,
       {"s\"1", "c\\"},
       {"PC1", "PC2"}},
      {"R write.table with blanks",
       "\"PC1\" \"PC2\"\n\"site 1\" -0.705 -1.047\n\"b\" 0.604 -1.283\n",
       DataFormat::Detect,
       DataFormat::Blank,
       true,
       2,
       2,
       v,
       {"site 1", "b"},
       {"PC1", "PC2"}},
      {"pandas to_csv of an unnamed frame: header ,0,1 and the index",
       ",0,1\n0,-0.705,-1.047\n1,0.604,-1.283\n",
       DataFormat::Detect,
       DataFormat::Csv,
       true,
       2,
       2,
       v,
       {"0", "1"},
       {"0", "1"}},
      {"pandas to_csv with names, a doubled quote, a blank in a name",
       ",PC1,PC2\nsite 1,-0.705,-1.047\n\"s\"\"2\",0.604,-1.283\n",
       DataFormat::Detect,
       DataFormat::Csv,
       true,
       2,
       2,
       v,
       {"site 1", "s\"2"},
       {"PC1", "PC2"}},
      {"pandas to_csv(index=False)",
       "PC1,PC2\n-0.705,-1.047\n0.604,-1.283\n",
       DataFormat::Detect,
       DataFormat::Csv,
       true,
       2,
       2,
       v,
       {},
       {"PC1", "PC2"}},
      {"pandas to_csv(sep='\\t'): the header starts with a tab",
       "\tPC1\tPC2\na\t-0.705\t-1.047\nb\t0.604\t-1.283\n",
       DataFormat::Detect,
       DataFormat::Tsv,
       true,
       2,
       2,
       v,
       {"a", "b"},
       {"PC1", "PC2"}},
      {"a named index column",
       "site,PC1,PC2\na,-0.705,-1.047\nb,0.604,-1.283\n",
       DataFormat::Detect,
       DataFormat::Csv,
       true,
       2,
       2,
       v,
       {"a", "b"},
       {"PC1", "PC2"}},
      {"no header, unquoted row names",
       "a -0.705 -1.047\nb 0.604 -1.283\n",
       DataFormat::Detect,
       DataFormat::Blank,
       false,
       2,
       2,
       v,
       {"a", "b"},
       {}},
      {"every field quoted: quoted numbers are values",
       "\"PC1\",\"PC2\"\n\"-0.705\",\"-1.047\"\n\"0.604\",\"-1.283\"\n",
       DataFormat::Detect,
       DataFormat::Csv,
       true,
       2,
       2,
       v,
       {},
       {"PC1", "PC2"}},
      {"blanks around CSV fields",
       " -0.705 , -1.047 \n0.604,\t-1.283\n",
       DataFormat::Detect,
       DataFormat::Csv,
       false,
       2,
       2,
       v,
       {},
       {}},
      {"one dimension with a header",
       "x\n-0.705\n-1.047\n",
       DataFormat::Detect,
       DataFormat::Blank,
       true,
       2,
       1,
       {"-0.705", "-1.047"},
       {},
       {"x"}},
      {"a name with a comma and a line end, quoted",
       "\"\",\"PC1\"\n\"a,\nb\",-0.705\n\"c\",0.604\n",
       DataFormat::Detect,
       DataFormat::Csv,
       true,
       2,
       1,
       {"-0.705", "0.604"},
       {"a,\nb", "c"},
       {"PC1"}},
      {"the dialogue's number forms, 64 characters, the edge of Extended's range",
       "1.5e-3 2E+4\n-.5 1e-4950\n+7 " + std::string(63, '1') + ".\n",
       DataFormat::Detect,
       DataFormat::Blank,
       false,
       3,
       2,
       {"1.5e-3", "2E+4", "-.5", "1e-4950", "+7", std::string(63, '1') + "."},
       {},
       {}},
      {"pandas to_csv of a named index: its row numbers are row names",
       "site,PC1,PC2\n0,-0.705,-1.047\n1,0.604,-1.283\n",
       DataFormat::Detect,
       DataFormat::Csv,
       true,
       2,
       2,
       v,
       {"0", "1"},
       {"PC1", "PC2"}},
      {"row numbers from 1, quoted, without a header",
       "\"1\",\"-0.705\",\"-1.047\"\n\"2\",\"0.604\",\"-1.283\"\n",
       DataFormat::Detect,
       DataFormat::Csv,
       false,
       2,
       2,
       v,
       {"1", "2"},
       {}},
      {"pandas QUOTE_ALL of a named index",
       "\"site\",\"PC1\",\"PC2\"\n\"0\",\"-0.705\",\"-1.047\"\n\"1\",\"0.604\",\"-1.283\"\n",
       DataFormat::Detect,
       DataFormat::Csv,
       true,
       2,
       2,
       v,
       {"0", "1"},
       {"PC1", "PC2"}},
      {"pandas QUOTE_ALL of an unnamed frame: a quoted counting header",
       "\"\",\"0\",\"1\"\n\"0\",\"-0.705\",\"-1.047\"\n\"1\",\"0.604\",\"-1.283\"\n",
       DataFormat::Detect,
       DataFormat::Csv,
       true,
       2,
       2,
       v,
       {"0", "1"},
       {"0", "1"}},
      {"pandas QUOTE_ALL without header and index: a first line of quoted numbers is data",
       "\"-0.705\",\"-1.047\"\n\"0.604\",\"-1.283\"\n",
       DataFormat::Detect,
       DataFormat::Csv,
       false,
       2,
       2,
       v,
       {},
       {}},
      {"pandas to_csv(index=False) of an unnamed frame: the header 0,1, quoted or not",
       "\"0\",\"1\"\n\"-0.705\",\"-1.047\"\n\"0.604\",\"-1.283\"\n",
       DataFormat::Detect,
       DataFormat::Csv,
       true,
       2,
       2,
       v,
       {},
       {"0", "1"}},
      {"0 1 first in the dialogue's form is a point",
       "0 1\n-0.705 -1.047\n",
       DataFormat::Detect,
       DataFormat::Blank,
       false,
       2,
       2,
       {"0", "1", "-0.705", "-1.047"},
       {},
       {}},
      {"a first column that does not count the rows is values",
       "0,-0.705\n2,-1.047\n",
       DataFormat::Detect,
       DataFormat::Csv,
       false,
       2,
       2,
       {"0", "-0.705", "2", "-1.047"},
       {},
       {}},
      {"one column that counts the rows is values",
       "1\n2\n",
       DataFormat::Detect,
       DataFormat::Blank,
       false,
       2,
       1,
       {"1", "2"},
       {},
       {}},
      {"R write.csv2: semicolons and decimal commas",
       "\"\";\"PC1\";\"PC2\"\n\"a\";-0,705;-1,047\n\"b\";0,604;-1,283\n",
       DataFormat::Detect,
       DataFormat::Csv2,
       true,
       2,
       2,
       v,
       {"a", "b"},
       {"PC1", "PC2"}},
      {"semicolons and decimal commas without header or names",
       "-0,705;-1,047\r\n0,604;-1,283\r\n",
       DataFormat::Detect,
       DataFormat::Csv2,
       false,
       2,
       2,
       v,
       {},
       {}},
      {"csv2 asked: a name with a comma",
       "a,b;-0,705;-1,047\nc;0,604;-1,283\n",
       DataFormat::Csv2,
       DataFormat::Csv2,
       false,
       2,
       2,
       v,
       {"a,b", "c"},
       {}},
      {"a semicolon inside a name is no separator",
       "\"\",\"PC1;x\",\"PC2\"\n\"a\",-0.705,-1.047\n\"b\",0.604,-1.283\n",
       DataFormat::Detect,
       DataFormat::Csv,
       true,
       2,
       2,
       v,
       {"a", "b"},
       {"PC1;x", "PC2"}},
      {"TSV with a semicolon in a name",
       "\tPC1;x\tPC2\na\t-0.705\t-1.047\nb\t0.604\t-1.283\n",
       DataFormat::Detect,
       DataFormat::Tsv,
       true,
       2,
       2,
       v,
       {"a", "b"},
       {"PC1;x", "PC2"}},
      {"R write.table of numbered columns: a quoted header one field short",
       "\"1\" \"2\"\n\"a\" -0.705 -1.047\n\"b\" 0.604 -1.283\n",
       DataFormat::Detect,
       DataFormat::Blank,
       true,
       2,
       2,
       v,
       {"a", "b"},
       {"1", "2"}},
      {"blank form asked for a tab file with runs of tabs",
       "\t-0.705\t\t-1.047\n0.604\t-1.283\n",
       DataFormat::Blank,
       DataFormat::Blank,
       false,
       2,
       2,
       v,
       {},
       {}},
  };
  // SCOPED_TRACE adds the name of the case to each failure below it. The checks are EXPECTs, so
  // one wrong case does not hide the ones after it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new layout for each case, so that nothing left by the case before can make a check pass.
    DataFileLayout layout;
    // The "x" stands for the path: it must come back as the configuration's name, which is checked
    // last.
    Configuration got = ParseDataText(c.bytes, "x", c.format, &layout);
    EXPECT_EQ(layout.format, c.read);
    EXPECT_EQ(layout.header, c.header);
    EXPECT_EQ(got.rows, c.rows);
    EXPECT_EQ(got.columns, c.columns);
    EXPECT_EQ(HexOfValues(got.values), HexOfTokens(c.values));
    EXPECT_EQ(got.rowNames, c.rowNames);
    EXPECT_EQ(got.columnNames, c.columnNames);
    EXPECT_EQ(got.name, "x");
  }
}

// Each case is a text that must be refused, with the whole message it must give. The messages are
// part of what is tested: rewording one in the reader means changing it here too.
TEST(ReadDataFile, RefusesWithFileLineAndColumn) {
  struct Case {
    const char* name;
    // A std::string and not a char pointer, because the UTF-16 cases hold zero bytes. They are
    // built with an explicit length, such as 8 for the mark, "1", a blank and "2" at two bytes
    // each; without it the string would end at the first zero byte.
    std::string bytes;
    DataFormat format;
    std::string message;
    // Left out by the cases below, which are all about a file's content and so share this code.
    // Codes for files that cannot be opened have a test of their own.
    int code = InvalidNumericFormat;
  };
  // Refused once the bytes held pass the limit: within a read of it.
  const std::string longLine = std::string(2 * MaxLineBytes, ' ') + "1 2\n";
  const Case cases[] = {
      {"R's NA", "\"\",\"PC1\",\"PC2\"\n\"a\",1,2\n\"b\",NA,3\n", DataFormat::Detect,
       "\"d.csv\", line 3 (row \"b\"), column 2: \"NA\" is a missing value; every value must be a "
       "number"},
      {"pandas' empty field", ",PC1,PC2\n0,1,2\n1,,3\n", DataFormat::Detect,
       "\"d.csv\", line 3 (row \"1\"), column 2: an empty field; every value must be a number"},
      {"NaN, no row names", "1 2\nNaN 3\n", DataFormat::Detect,
       "\"d.csv\", line 2, column 1: \"NaN\" is a missing value; every value must be a number"},
      {"a hexadecimal integer, which the dialogue takes only for counts", "1 2\n+7 $1\n",
       DataFormat::Detect, "\"d.csv\", line 2, column 2: \"$1\" is not a number"},
      {"decimal commas in the dialogue's form", "1,5 2,5\n3,5 4,5\n", DataFormat::Blank,
       "\"d.csv\", line 2 (row \"3,5\"), column 2: \"4,5\" is not a number"},
      {"a short row", "1 2\n3 4\n5\n", DataFormat::Detect,
       "\"d.csv\", line 3: 1 field, where line 1 has 2; every row needs the same number"},
      {"a long row after a header", "PC1 PC2\n1 2\n\n3 4 5\n", DataFormat::Detect,
       "\"d.csv\", line 4: 3 fields, where line 2 has 2; every row needs the same number"},
      {"a header of the wrong length", "\"a\",\"b\",\"c\",\"d\"\n1,2\n3,4\n", DataFormat::Detect,
       "\"d.csv\", line 1: the header has 4 fields for rows of 2 fields"},
      {"a quote left open", "\"\",\"PC1\"\n\"a,1\n\"b\",2\n", DataFormat::Detect,
       "\"d.csv\", line 3, column 1: text after the closing quote of \"a,1\\n\""},
      {"a quote never closed", "1,2\n\"a,3\n", DataFormat::Detect,
       "\"d.csv\", line 2, column 1: the quote opened on this line is not closed"},
      {"no values", "\n \r\n", DataFormat::Detect, "\"d.csv\": no rows of values"},
      {"a header alone", "\"PC1\",\"PC2\"\n", DataFormat::Detect,
       "\"d.csv\", line 1: a header and no rows of values"},
      {"names and no values", "a\nb\n", DataFormat::Detect,
       "\"d.csv\", line 2: one field only, taken as a row name, and no values (read as values "
       "separated by blanks)"},
      {"two tabs in a row, read as TSV", "\tPC1\tPC2\na\t\t2\nb\t3\t4\n", DataFormat::Detect,
       "\"d.csv\", line 2 (row \"a\"), column 2: an empty field; every value must be a number "
       "(read as tab-separated, where two tabs in a row leave a field empty)"},
      {"CSV asked of the dialogue's form", "1 2\n3 4\n", DataFormat::Csv,
       "\"d.csv\", line 2: one field only, taken as a row name, and no values (read as CSV, "
       "fields separated by commas)"},
      {"an exponent beyond the reader's", "1 2\n3 1e-5000\n", DataFormat::Detect,
       "\"d.csv\", line 2, column 2: \"1e-5000\" is out of range: the exponent must be from -4998 "
       "to 4998"},
      {"too large for Extended", "1e4933 2\n3 4\n", DataFormat::Detect,
       "\"d.csv\", line 1, column 1: \"1e4933\" is out of range: larger in magnitude than the "
       "largest number, about 1.19e4932"},
      {"SAS's and Stata's missing value", "x,y\n1,2\n3,.\n", DataFormat::Detect,
       "\"d.csv\", line 3, column 2: \".\" is a missing value; every value must be a number"},
      {"a point and a sign", "1,2\n-.,3\n", DataFormat::Detect,
       "\"d.csv\", line 2, column 1: \"-.\" is not a number: it has no digits"},
      {"a point and an exponent", "1,2\n3,.e5\n", DataFormat::Detect,
       "\"d.csv\", line 2, column 2: \".e5\" is not a number: it has no digits"},
      {"65 characters, as the dialogue refuses them", "1 2\n3 " + std::string(65, '1') + "\n",
       DataFormat::Detect,
       "\"d.csv\", line 2, column 2: \"" + std::string(64, '1') +
           "...\" is longer than 64 characters, too long for a number"},
      {"a first field that is neither a number nor a name", "x,y\n1,2\nabc,3\n4,5\n",
       DataFormat::Detect, "\"d.csv\", line 3, column 1: \"abc\" is not a number"},
      {"row numbers, a row name asked away", "site,x,y\n1,2,3\n2,4,x\n", DataFormat::Detect,
       "\"d.csv\", line 3 (row \"2\"), column 3: \"x\" is not a number"},
      {"a point where write.csv2 writes a comma", "\"\";\"x\"\n\"a\";1.234\n\"b\";2\n",
       DataFormat::Detect,
       "\"d.csv\", line 2 (row \"a\"), column 2: \"1.234\" has a point, where this file (read as "
       "semicolon-separated, with decimal commas) marks decimals with a comma; a point may be a "
       "thousands separator"},
      {"UTF-16 after its byte-order mark",
       std::string("\xFF\xFE"
                   "1\0 \0"
                   "2\0",
                   8),
       DataFormat::Detect,
       "\"d.csv\" is UTF-16LE text, which this reader does not take: save it as UTF-8 or ASCII (in "
       "Excel \"CSV UTF-8\"), or convert it with iconv -f UTF-16LE -t UTF-8"},
      {"UTF-16 big-endian",
       std::string("\xFE\xFF\0"
                   "1",
                   4),
       DataFormat::Csv,
       "\"d.csv\" is UTF-16BE text, which this reader does not take: save it as UTF-8 or ASCII (in "
       "Excel \"CSV UTF-8\"), or convert it with iconv -f UTF-16BE -t UTF-8"},
      {"UTF-16 without a mark",
       std::string("1\0,\0"
                   "2\0",
                   6),
       DataFormat::Detect,
       "\"d.csv\" is UTF-16LE text (from its first bytes), which this reader does not take: save "
       "it as UTF-8 or ASCII (in Excel \"CSV UTF-8\"), or convert it with iconv -f UTF-16LE -t "
       "UTF-8"},
      {"a line longer than any row", longLine, DataFormat::Detect,
       "\"d.csv\", line 1: a line longer than 1048576 bytes, more than any row of values can be; "
       "is this a data file?"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      // Called without a layout, which is optional. The result is dropped, since the call is
      // expected to throw.
      ParseDataText(c.bytes, "d.csv", c.format);
      // Reached only when the text was accepted. Without it a case that is wrongly read would pass
      // in silence, because the checks stand in the catch block.
      ADD_FAILURE() << "no error";
    } catch (const Error& e) {
      EXPECT_EQ(e.code, c.code);
      // The procedure is ReadDataFile although the test calls ParseDataText: both ways in report
      // under one name.
      EXPECT_EQ(e.procedure, "ReadDataFile");
      EXPECT_EQ(e.message, c.message);
    }
  }
}

// A column of labels (the strata of a test) is no column of values: it leaves
// the header and the rows before the row names are looked for.
TEST(ReadDataFile, TakesTheColumnOfLabelsOut) {
  // The cases of this first table must be read. Each holds the same four values, so the table
  // lists only what the column of labels changes: its place, the labels, and the names left for
  // rows and columns.
  struct Case {
    const char* name;
    std::string bytes;
    // The place in the rows, not in the header, from 1 with the row name counted; 0 when there is
    // no such column.
    int labelField;
    Names labels, rowNames, columnNames;
  };
  // In R's write.table case the header is "PC1", "block", "PC2", so block is its second field, but
  // the rows start with a name the header leaves out, and the label is their field 3. Where block
  // comes first, its fields A and B would pass for row names if they were still there; once they
  // are taken out, the rows hold numbers alone and no names are found. The quoted "N A" has a
  // blank in it and is a label, not the mark NA.
  const Case cases[] = {
      {"R write.csv of a data frame with a factor",
       "\"\",\"PC1\",\"PC2\",\"block\"\n\"a\",-0.705,-1.047,\"A\"\n\"b\",0.604,-1.283,\"B\"\n",
       4,
       {"A", "B"},
       {"a", "b"},
       {"PC1", "PC2"}},
      {"first, where it would be taken for row names",
       "block,PC1,PC2\nA,-0.705,-1.047\nB,0.604,-1.283\n",
       1,
       {"A", "B"},
       {},
       {"PC1", "PC2"}},
      {"R write.table, whose header has no field for the row names",
       "\"PC1\"\t\"block\"\t\"PC2\"\n\"a\"\t-0.705\t\"A\"\t-1.047\n\"b\"\t0.604\t\"B\"\t-1.283\n",
       3,
       {"A", "B"},
       {"a", "b"},
       {"PC1", "PC2"}},
      {"numbers and quoted text are labels too",
       "PC1 PC2 block\n-0.705 -1.047 7\n0.604 -1.283 \"N A\"\n",
       3,
       {"7", "N A"},
       {},
       {"PC1", "PC2"}},
      {"a header without the column, which may be missing",
       "PC1,PC2\n-0.705,-1.047\n0.604,-1.283\n",
       0,
       {},
       {},
       {"PC1", "PC2"}},
      {"no header, where the column may be missing",
       "-0.705 -1.047\n0.604 -1.283\n",
       0,
       {},
       {},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DataFileOptions options;
    options.labelColumn = "block";
    // Needed by the last two cases, which have no column "block" and would otherwise be refused.
    // The others show that the option changes nothing when the column is there.
    options.labelColumnOptional = true;
    DataFileLayout layout;
    Configuration got = ParseDataText(c.bytes, "x", options, &layout);
    EXPECT_EQ(layout.labelField, c.labelField);
    EXPECT_EQ(layout.labels, c.labels);
    // The same for every case: taking out the labels must leave two values per row, whether or not
    // the rows also have names.
    EXPECT_EQ(got.rows, 2);
    EXPECT_EQ(got.columns, 2);
    EXPECT_EQ(HexOfValues(got.values), HexOfTokens({"-0.705", "-1.047", "0.604", "-1.283"}));
    EXPECT_EQ(got.rowNames, c.rowNames);
    EXPECT_EQ(got.columnNames, c.columnNames);
  }

  struct Refusal {
    const char* name;
    std::string bytes;
    std::string message;
    // Content errors come from ReadDataFile, as elsewhere. The first two cases below replace it,
    // because a column that is not there is reported under a procedure of its own; the code is the
    // same for both kinds, so the procedure is what tells them apart. The name is spelled out
    // there, which also fixes the text of LabelColumnProcedure.
    const char* procedure = "ReadDataFile";
  };
  // The first file has a column "blocks", so a name that only begins with the one asked for must
  // not match. Its fields A and B are no numbers either, and the message about the column must
  // come before any complaint about them. In the last case NA is the second value of its row but
  // the third field of the line, and the message says column 3: columns are counted as they stand
  // in the file, before the labels are taken out.
  const Refusal refused[] = {
      {"a column that must be there, before the values that hold it are read",
       "\"\",\"x\",\"blocks\"\n\"a\",1,A\n\"b\",2,B\n",
       "\"d.csv\" has no column \"block\"; its columns are \"x\", \"blocks\"", "FindLabelColumn"},
      {"no header to name it", "1 2\n3 4\n",
       "\"d.csv\" has no header line to name a column \"block\"", "FindLabelColumn"},
      {"R's NA for a missing factor", "\"\",\"x\",\"y\",\"block\"\n\"a\",1,2,NA\n\"b\",3,4,\"B\"\n",
       "\"d.csv\", line 2 (row \"a\"), column 4: \"NA\" is a missing value in the column of "
       "labels \"block\"; every row needs a label"},
      {"pandas' empty field", ",x,y,block\n0,1,2,\n1,3,4,B\n",
       "\"d.csv\", line 2 (row \"0\"), column 4: an empty field in the column of labels "
       "\"block\"; every row needs a label"},
      {"Python's None", "x,y,block\n1,2,A\n3,4,None\n",
       "\"d.csv\", line 3, column 3: \"None\" is a missing value in the column of labels "
       "\"block\"; every row needs a label"},
      {"NA quoted, as pandas' QUOTE_ALL writes a missing label as text",
       "x,y,block\n1,2,\"nan\"\n3,4,A\n",
       "\"d.csv\", line 2, column 3: \"nan\" is a missing value in the column of labels "
       "\"block\"; every row needs a label"},
      {"an empty label quoted", "x,y,block\n1,2,\"\"\n3,4,A\n",
       "\"d.csv\", line 2, column 3: an empty field in the column of labels \"block\"; every row "
       "needs a label"},
      {"a row without its label", "x,y,block\n1,2,A\n3,4\n",
       "\"d.csv\", line 3: 2 fields, where line 2 has 3; every row needs the same number"},
      {"two columns of the name", "block,x,block\nA,1,B\nC,2,D\n",
       "\"d.csv\", line 1: fields 1 and 3 of the header are both named \"block\"; the column of "
       "labels must be one"},
      {"a value's column counted in the file, the labels' included", "block,x,y\nA,1,NA\nB,2,3\n",
       "\"d.csv\", line 2, column 3: \"NA\" is a missing value; every value must be a number"},
  };
  for (const Refusal& c : refused) {
    SCOPED_TRACE(c.name);
    DataFileOptions options;
    // labelColumnOptional stays false, so a column that is not found is an error here, unlike in
    // the table above.
    options.labelColumn = "block";
    try {
      // This overload has no default for the layout, so nullptr is passed: a caller that wants no
      // layout can still ask for a column of labels.
      ParseDataText(c.bytes, "d.csv", options, nullptr);
      ADD_FAILURE() << "no error";
    } catch (const Error& e) {
      EXPECT_EQ(e.code, InvalidNumericFormat);
      EXPECT_EQ(e.procedure, c.procedure);
      EXPECT_EQ(e.message, c.message);
    }
  }
}

// --header and --row-names: the caller's word over what the file seems to hold,
// and what was found for itself, which the command line tells.
TEST(ReadDataFile, TakesTheHeaderAndRowNamesAsAskedAndSaysWhatItFound) {
  // Checks the caller's choices against what the text would suggest. A case is either read, with
  // its values and names, or refused, with its message.
  struct Case {
    const char* name;
    std::string bytes;
    Presence header, rowNames;
    // True only for what the reader worked out under Presence::Detect. A header that was asked for
    // leaves headerFound false even though the first line is used as one.
    bool headerFound, rowNamesFound;
    // The underscore keeps the expected names apart from rowNames, the choice given to the reader.
    Names values, rowNames_, columnNames;
    const char* refusal;  // nullptr: read
  };
  // In "both found", the label a makes the first line a header, and the first column 1, 2 counts
  // the rows, so the values are 2 and 4. With row names asked away from such a file, the row
  // numbers become values and "site" becomes the name of their column: six values under three
  // names. Where the header is one field short and row names are asked away, the message is about
  // "r1", the first field that is no number, and not about the length of the header.
  const Case cases[] = {
      {"numbers alone: nothing found",
       "1 2\n3 4\n",
       Presence::Detect,
       Presence::Detect,
       false,
       false,
       {"1", "2", "3", "4"},
       {},
       {},
       nullptr},
      {"both found",
       "site,a\n1,2\n2,4\n",
       Presence::Detect,
       Presence::Detect,
       true,
       true,
       {"2", "4"},
       {"1", "2"},
       {"a"},
       nullptr},
      {"a header of numbers asked for",
       "7 8\n1 2\n3 4\n",
       Presence::Yes,
       Presence::Detect,
       false,
       false,
       {"1", "2", "3", "4"},
       {},
       {"7", "8"},
       nullptr},
      {"a header of names asked away",
       "a,b\n1,2\n",
       Presence::No,
       Presence::No,
       false,
       false,
       {},
       {},
       {},
       "\"x\", line 1, column 1: \"a\" is not a number"},
      {"row numbers asked to be values",
       "site,a,b\n1,2,3\n2,4,5\n",
       Presence::Detect,
       Presence::No,
       true,
       false,
       {"1", "2", "3", "2", "4", "5"},
       {},
       {"site", "a", "b"},
       nullptr},
      {"a first column of numbers asked to be names",
       "5 1 2\n9 3 4\n",
       Presence::No,
       Presence::Yes,
       false,
       false,
       {"1", "2", "3", "4"},
       {"5", "9"},
       {},
       nullptr},
      {"R's write.csv asked without row names",
       "\"\",\"a\"\n\"r1\",1\n\"r2\",2\n",
       Presence::Detect,
       Presence::No,
       true,
       false,
       {},
       {},
       {},
       "\"x\", line 2, column 1: \"r1\" is not a number"},
      {"the header one short, asked without row names",
       "\"a\"\n\"r1\" 1\n\"r2\" 2\n",
       Presence::Yes,
       Presence::No,
       false,
       false,
       {},
       {},
       {},
       "\"x\", line 2, column 1: \"r1\" is not a number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DataFileOptions options;
    options.header = c.header;
    options.rowNames = c.rowNames;
    DataFileLayout layout;
    try {
      Configuration got = ParseDataText(c.bytes, "x", options, &layout);
      // Reading succeeded, so the case must not expect a refusal. An ASSERT ends the whole test
      // here, and the values of a case meant to fail are not compared.
      ASSERT_EQ(c.refusal, nullptr);
      EXPECT_EQ(layout.headerFound, c.headerFound);
      EXPECT_EQ(layout.rowNamesFound, c.rowNamesFound);
      EXPECT_EQ(HexOfValues(got.values), HexOfTokens(c.values));
      EXPECT_EQ(got.rowNames, c.rowNames_);
      EXPECT_EQ(got.columnNames, c.columnNames);
    } catch (const Error& e) {
      // Must come before the message is compared: the refusal may be a null pointer, and comparing
      // a std::string with one is undefined. The message is printed, so an unexpected refusal says
      // what the reader objected to.
      ASSERT_NE(c.refusal, nullptr) << e.message;
      EXPECT_EQ(e.code, InvalidNumericFormat);
      EXPECT_EQ(e.message, c.refusal);
    }
  }
}

// These cases go through ReadDataFile and the file system, since ParseDataText never opens a file.
// The codes tell apart a missing file, a missing folder on the way to it, and a path that is
// itself a folder.
TEST(ReadDataFile, FilesThatCannotBeReadGiveTheDialoguesCodes) {
  test::TempDir dir;
  // Serves twice: as the regular file that the last case uses as if it were a folder, and as the
  // file that is read at the end.
  dir.Write("ok.txt", "1 2\n3 4\n");
  struct Case {
    const char* name;
    std::string path;
    int code;
    // Empty where only the code is checked.
    std::string message;
  };
  const Case cases[] = {
      {"no such file", dir.File("none.csv"), FileNotFound,
       "cannot open \"" + dir.File("none.csv") + "\": no such file"},
      {"no such folder", dir.File("none/x.csv"), PathNotFound,
       "cannot open \"" + dir.File("none/x.csv") +
           "\": no such folder"},
      {"a folder", dir.path, AccessDenied,
       "cannot open \"" + dir.path + "\": it is a folder"},
      {"a file as a folder", dir.File("ok.txt/x"), PathNotFound, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      ReadDataFile(c.path);
      ADD_FAILURE() << "no error";
    } catch (const Error& e) {
      EXPECT_EQ(e.code, c.code);
      // For a path that runs through a regular file, the code is fixed but the words are left
      // open.
      if (!c.message.empty()) {
        EXPECT_EQ(e.message, c.message);
      }
    }
  }
  // The same folder gives a file that can be read, so the refusals above are due to their paths.
  // The configuration takes the whole path as its name, not just the file's.
  Configuration ok = ReadDataFile(dir.File("ok.txt"));
  EXPECT_EQ(ok.name, dir.File("ok.txt"));
  EXPECT_EQ(ok.rows, 2);
}

// The R and pandas files of tests/data/written (made by make.R and make.py
// there) hold the bundled example's values: they must be the very bits the
// dialogue's own reader takes from examples/*.txt.
TEST(ReadDataFile, WrittenFilesGiveTheDialoguesBits) {
  // Each written file is compared with the example file that holds the same values, read by the
  // other reader. No values are listed here, so the example files are the only statement of them.
  struct Case {
    const char* file;
    const char* same;       // the example file of the same values
    // Only the first name is checked, which is enough to tell R's names (site1), pandas' index
    // from 0 and row numbers from 1 apart.
    const char* firstName;  // of the first row; nullptr: none
  };
  const Case cases[] = {
      {"ordination.csv", "ordination.txt", "site1"},
      {"ordination.tsv", "ordination.txt", "site1"},
      {"survey.csv", "survey.txt", "site1"},
      {"survey-crlf-bom.csv", "survey.txt", "site1"},
      {"survey.txt", "survey.txt", "site1"},
      {"survey-pandas.csv", "survey.txt", "0"},
      {"survey-pandas.tsv", "survey.txt", "site1"},
      {"survey-pandas-site.csv", "survey.txt", "0"},
      {"survey-pandas-quoted.csv", "survey.txt", nullptr},
      {"survey-pandas-quoted-site.csv", "survey.txt", "0"},
      {"survey-csv2.csv", "survey.txt", "site1"},
      {"survey-id.csv", "survey.txt", "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    Configuration got = ReadDataFile(test::SourcePath(std::string("tests/data/written/") + c.file));
    // ASSERTs, because the loops below index 12 rows of 2 values and would run past the end of a
    // smaller configuration.
    ASSERT_EQ(got.rows, 12);
    ASSERT_EQ(got.columns, 2);
    // Two matrices because ReadConfigurations takes a reference and a target. The same example is
    // passed for both, and only x is compared.
    Matrix x = nullptr, y = nullptr;
    AllocMatrix(x, 12, 2);
    AllocMatrix(y, 12, 2);
    std::string example = test::SourcePath(std::string("examples/") + c.same);
    {
      // The dialogue's reader traps like the dialogue.
      std::uint16_t saved = GetFloatControl();
      // The caller's control word is put back right after the call, so that neither the checks
      // below nor the next case's ReadDataFile runs under the dialogue's.
      SetFloatControl(FloatControl);
      ReadConfigurations(example, example, 12, 2, x, y);
      SetFloatControl(saved);
    }
    // The matrix counts rows and columns from 1, while the configuration keeps its values in one
    // run from 0, row after row. Row 3, column 2 is x[3][2] and index (3 - 1) * 2 + (2 - 1) = 5.
    for (int i = 1; i <= 12; ++i)
      for (int j = 1; j <= 2; ++j)
        EXPECT_EQ(test::HexOf(got.values[static_cast<std::size_t>((i - 1) * 2 + (j - 1))]),
                  test::HexOf(x[i][j]))
            << "row " << i << ", column " << j;
    // The dimensions are those given to AllocMatrix. Both matrices are allocated anew for each
    // file, so they are released within the loop.
    FreeMatrix(x, 12, 2);
    FreeMatrix(y, 12, 2);
    if (c.firstName != nullptr) {
      // An ASSERT, since front() on an empty list is undefined.
      ASSERT_EQ(got.rowNames.size(), 12u);
      EXPECT_EQ(got.rowNames.front(), c.firstName);
    } else {
      EXPECT_TRUE(got.rowNames.empty());
    }
  }
}

// Past the dialogue's 6552 and past 16 and 17 bits: every row and value kept, in order.
TEST(ReadDataFile, TakesRowsAndValuesPastTheDialoguesLimits) {
  // The first case passes the limits with its rows: 70000 is more than 65535, and its 210000
  // values are more than 131071, so a 16-bit row count or a 17-bit index would show. The second
  // does it with the width of a row and 14000 values in all. Its lines stay under 56001 bytes, far
  // below MaxLineBytes, so it is not refused for their length.
  struct Case {
    const char* name;
    int rows, columns;
  } cases[] = {{"70000 rows", 70000, 3}, {"7000 values a row", 2, 7000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes;
    // Writes the number of each value, counted from 0 through the file, followed by ".5". With
    // three columns, row 1 and column 2 (from 0) give 1 * 3 + 2 = 5, written "5.5". A value that
    // is lost, doubled or moved therefore shows at its index.
    for (int i = 0; i < c.rows; ++i) {
      for (int j = 0; j < c.columns; ++j)
        bytes += (j > 0 ? "," : "") + std::to_string(i * c.columns + j) + ".5";
      bytes += "\n";
    }
    Configuration got = ParseDataText(bytes, "x");
    ASSERT_EQ(got.rows, c.rows);
    ASSERT_EQ(got.columns, c.columns);
    // Halves of this size are exact in Extended, so plain equality is right. ASSERT_EQ stops at
    // the first wrong value; after one lost value all the later ones would differ, and each would
    // be reported.
    for (std::size_t k = 0; k < got.values.size(); ++k)
      ASSERT_EQ(got.values[k], static_cast<Extended>(k) + 0.5L) << "value " << k;
  }
}

TEST(ReadDataFile, LeavesTheCallersFloatingPointStateAsItWas) {
  // 53-bit precision, round down, overflow unmasked, the inexact flag set.
  const std::uint16_t control = 0x0677;
  // The first text is read and the second is refused for its missing value, so the state must be
  // put back on a normal return and also when an Error passes through.
  for (const char* bytes : {"1 2\n3 4\n", "1 NA\n"}) {
    SCOPED_TRACE(bytes);
    // Kept apart from the state under test: this is what the test itself must hand back to gtest.
    std::uint16_t saved = GetFloatControl();
    SetFloatControl(control);
    // volatile makes the division happen when the test runs. A compiler that worked it out
    // beforehand would leave the inexact flag unset.
    volatile Extended third = 1.0L;
    third = third / 3.0L;  // raises precision
    // Read after the division, so the inexact flag is among the flags that must survive the call.
    std::uint16_t flagsBefore = GetFloatFlags();
    try {
      // Whether the text is read or refused does not matter here, so the result is dropped and the
      // Error swallowed; only the state afterwards is checked.
      ParseDataText(bytes, "x");
    } catch (const Error&) {
    }
    // Both are read before anything else runs, since any later floating-point work could raise a
    // flag of its own.
    std::uint16_t controlAfter = GetFloatControl(), flagsAfter = GetFloatFlags();
    // Put back before the checks, so that gtest does not run with rounding down and overflow
    // unmasked.
    SetFloatControl(saved);
    EXPECT_EQ(controlAfter, control);
    EXPECT_EQ(flagsAfter, flagsBefore);
    // Guards the check above it: had the inexact flag not been set beforehand, a reader that
    // clears the flags would go unnoticed.
    EXPECT_NE(flagsBefore & 0x20, 0);
  }
}

TEST(ReadLabelFile, TakesLabelsPastTheDialoguesLimit) {
  test::TempDir dir;
  std::string bytes;
  // The labels run s0 to s6 over and over. The last has index 69999 = 7 * 9999 + 6, so it must be
  // "s6"; a count cut to 16 bits would leave far fewer than 70000.
  for (int i = 0; i < 70000; ++i) bytes += "s" + std::to_string(i % 7) + "\n";
  dir.Write("s.txt", bytes);
  const Names labels = ReadLabelFile(dir.File("s.txt"));
  // An ASSERT, because the next line indexes the last label.
  ASSERT_EQ(labels.size(), 70000u);
  EXPECT_EQ(labels[69999], "s" + std::to_string(69999 % 7));
}

// One table for both outcomes: a case without a refusal must give its labels, and one with a
// refusal must fail with that message.
TEST(ReadLabelFile, TakesOneLabelALine) {
  test::TempDir dir;
  struct Case {
    const char* name;
    std::string bytes;
    Names labels;
    // Only the end of the message, because the path before it lies in a temporary folder and is
    // put together when the check runs.
    const char* refusal = nullptr;  // the words after the file's name
    int code = InvalidNumericFormat;
  };
  const Case cases[] = {
      {"R's writeLines", "A\nA\nB\n", {"A", "A", "B"}},
      {"CR LF, a byte-order mark, blanks, an empty line",
       "\xEF\xBB\xBF A \r\n\r\nB\t\r\n",
       {"A", "B"}},
      {"quoted", "\"a b\"\n\"c\"\n", {"a b", "c"}},
      {"no labels", "\n \n", {}, ": no labels"},
      {"a quoted empty label",
       "\"a b\"\r\n\"\"\r\n\"c\"\r\n",
       {},
       ", line 2: an empty label; every observation needs the label of its stratum"},
      {"R's NA",
       "A\nNA\n",
       {},
       ", line 2: \"NA\" is a missing value; every observation needs the label of its stratum"},
      {"Python's None",
       "A\n\nNone\n",
       {},
       ", line 3: \"None\" is a missing value; every observation needs the label of its stratum"},
      {"NumPy's nan, quoted",
       "\"nan\"\nA\n",
       {},
       ", line 1: \"nan\" is a missing value; every observation needs the label of its stratum"},
      {"UTF-16",
       std::string("\xFF\xFE"
                   "A\0\n\0",
                   6),
       {},
       " is UTF-16LE text, which this reader does not take: save it as UTF-8 or ASCII (in Excel "
       "\"CSV UTF-8\"), or convert it with iconv -f UTF-16LE -t UTF-8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case writes its bytes under the same file name, so the file must be written before the
    // call in every round.
    dir.Write("s.txt", c.bytes);
    try {
      EXPECT_EQ(ReadLabelFile(dir.File("s.txt")), c.labels);
      // Catches a text that was accepted though it should be refused. The labels alone might not
      // show it, since refused cases list none.
      EXPECT_EQ(c.refusal, nullptr);
    } catch (const Error& e) {
      // Must stop the test when no refusal was expected, because the message below is built from
      // this pointer and a null one cannot be added to a string.
      ASSERT_NE(c.refusal, nullptr) << e.message;
      EXPECT_EQ(e.code, c.code);
      EXPECT_EQ(e.message, "\"" + dir.File("s.txt") + "\"" + c.refusal);
    }
  }
  // A file that is not there gives the same code as from ReadDataFile.
  try {
    ReadLabelFile(dir.File("none.txt"));
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.code, FileNotFound);
  }
}

TEST(MatchDataFiles, NamesTheFirstRowThatDiffers) {
  // Builds a configuration without parsing any text. All values are 1, so where two configurations
  // differ it is only in their rows, columns, row names or file name. The values are still given
  // their full number, rows times columns, to keep the configuration consistent.
  auto config = [](int rows, int columns, Names names, const char* file) {
    Configuration c;
    c.rows = rows;
    c.columns = columns;
    c.values.assign(static_cast<std::size_t>(rows * columns), 1.0L);
    c.rowNames = std::move(names);
    c.name = file;
    return c;
  };
  DataFileLayout withLines;
  withLines.rowLines = {2, 3, 5, 6};
  struct Case {
    const char* name;
    Configuration reference, target;
    // nullptr, or the address of withLines above, which must outlive the table.
    const DataFileLayout* targetLayout;
    const char* message;  // empty: they match
    // The row names to be returned. Left empty for the cases that are refused, where nothing is
    // returned.
    Names carried;
  };
  // The row without a partner is the first one past the shorter configuration, and the message
  // starts with the file that has it: with 3 rows against 4 that is row 4 of the longer, be it the
  // target or the reference. A difference in dimensions belongs to no single row, so the line
  // given is that of the first row, 2.
  const Case cases[] = {
      {"names match",
       config(3, 2, {"a", "b", "c"}, "r.csv"),
       config(3, 2, {"a", "b", "c"}, "t.csv"),
       nullptr,
       "",
       {"a", "b", "c"}},
      {"only the target names its rows",
       config(3, 2, {}, "r.txt"),
       config(3, 2, {"a", "b", "c"}, "t.csv"),
       nullptr,
       "",
       {"a", "b", "c"}},
      {"no names", config(3, 2, {}, "r.txt"), config(3, 2, {}, "t.txt"), nullptr, "", {}},
      {"a name differs",
       config(4, 2, {"a", "b", "c", "d"}, "r.csv"),
       config(4, 2, {"a", "b", "x", "d"}, "t.csv"),
       &withLines,
       "\"t.csv\", line 5: row 3 is named \"x\" where the reference \"r.csv\" names it \"c\"; the "
       "row names must be the same, in the same order",
       {}},
      {"the target has a row more",
       config(3, 2, {}, "r.txt"),
       config(4, 2, {}, "t.txt"),
       &withLines,
       "\"t.txt\", line 6: row 4 has no partner: the reference \"r.txt\" has 3 rows and the "
       "target \"t.txt\" 4; both need one row per observation",
       {}},
      {"the reference has a row more, no layout",
       config(4, 2, {}, "r.txt"),
       config(3, 2, {}, "t.txt"),
       nullptr,
       "the reference \"r.txt\": row 4 has no partner: the target \"t.txt\" has 3 rows "
       "and the reference \"r.txt\" 4; both need one row per observation",
       {}},
      {"a dimension more",
       config(3, 2, {}, "r.txt"),
       config(3, 3, {}, "t.txt"),
       &withLines,
       "\"t.txt\", line 2: 3 values per row, where the reference \"r.txt\" has 2; both need the "
       "same dimensions",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      // The reference's layout is never passed, so a message that starts with the reference gives
      // its row but no line, as the case without a layout expects.
      Names carried = MatchDataFiles(c.reference, c.target, nullptr, c.targetLayout);
      // Fails when a pair that should be refused was matched, and prints the message that was
      // expected. STREQ compares the text; EXPECT_EQ on two char pointers would compare addresses.
      EXPECT_STREQ(c.message, "");
      EXPECT_EQ(carried, c.carried);
    } catch (const Error& e) {
      EXPECT_EQ(e.code, InvalidNumericFormat);
      EXPECT_EQ(e.message, c.message);
    }
  }
}

}  // namespace
}  // namespace procrustes
