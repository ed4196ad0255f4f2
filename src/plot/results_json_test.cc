// Tests of reading the JSON document into a picture's numbers: the fields, the names, the printed
// figures as the results file rounds them, and every wrong field refused at its line.
#include "plot/results_json.h"

#include <gtest/gtest.h>

#include <sstream>

namespace procrustes::plot {
namespace {

// The statistics of a test of 100 arrangements on one line: the observed 0.05, then 0.2, 0.201, ...
std::string Statistics() {
  // The list has no line breaks, so it fills a single line of Document and the line numbers
  // expected by the tests hold. std::to_string writes six decimals, which gives [0.05, 0.200000,
  // 0.201000, ..., 0.298000]: the observed value and 99 others, matching the 100 arrangements that
  // Document states.
  std::string list = "[0.05";
  for (int i = 0; i < 99; ++i) list += ", " + std::to_string(0.2 + 0.001 * i);
  return list + "]";
}

// The text with its first `from` replaced by `to`.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  // A non-fatal check, since the ASSERT macros return void and cannot stand in a function that
  // returns a string. When `from` is missing, the text comes back unchanged and the test goes on,
  // already marked as failed.
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// n = 3, p = 2 in the layout procrustes writes (fields the picture does not use included), with
// figures whose 4-decimal texts are worked out by hand in ReadsTheFieldsAPictureNeeds.
const std::string Document = Replaced(R"({
  "format": 1,
  "program": "procrustes",
  "version": "1.0",
  "inputs": {
    "reference": {
      "file": "ordination.csv",
      "column_names": ["NMDS1", "NMDS2"]
    },
    "target": {
      "file": "survey.csv",
      "column_names": null
    },
    "n": 3,
    "p": 2,
    "row_names": ["alpha", "<b>&amp;", "\u00e9t\u00e9"],
    "permutations": 99,
    "arrangements": 100,
    "seed": 0,
    "distribution": true,
    "rotation_only": false,
    "strata": null
  },
  "results": {
    "rotation": [
      [0.8, -0.6],
      [0.6, 0.8]
    ],
    "standardised_reference": [
      [0.5, 0.25],
      [-0.25, 0.5],
      [-0.25, -0.75]
    ],
    "rotated_target": [
      [0.4, 0.3],
      [-0.3, 0.4],
      [-0.1, -0.7]
    ],
    "residuals": [
      [0.1, 0.05],
      [0.05, 0.1],
      [0.15, 0.05]
    ],
    "observation_residuals": [0.11180339887498948482, 0.02275, 0.15811388300841896660],
    "s": 0.975,
    "r": 0.975,
    "rss": 0.05,
    "m12": -1.5e-13,
    "turned": 0,
    "probability": 0.01,
    "as_good": 0,
    "permutations": 99,
    "arrangements": 100,
    "seed": 0,
    "distribution": STATISTICS,
    "warnings": []
  }
}
)",
                                      "STATISTICS", Statistics());

// The document with its first `from` replaced by `to`.
std::string Edited(const std::string& from, const std::string& to) {
  // The search runs from the top, so a key that occurs twice, such as "permutations" or "seed", is
  // changed in inputs and not in results. Document itself stays as it is; a second edit is made by
  // passing the result on to Replaced.
  return Replaced(Document, from, to);
}

// Every call reads from the first byte through a stream of its own, with the default FitLimits.
// The test of those limits calls ReadJsonResults directly.
bool ReadText(const std::string& text, Results& results, ReadFailure& failure,
              const JsonLimits& limits = {}) {
  std::istringstream in(text);
  return ReadJsonResults(in, results, failure, limits);
}

// Figures are compared for equality, not within a tolerance, because a decimal read at full
// precision must give the same double as the literal here. Matrices arrive as one flat list, row
// after row with p values each: the reference of the second observation, [-0.25, 0.5], is at
// places 2 and 3.
TEST(ReadJsonResults, ReadsTheFieldsAPictureNeeds) {
  Results r;
  ReadFailure failure;
  // Fatal, because `r` is unspecified after a refusal and the comparisons below would then tell
  // nothing.
  ASSERT_TRUE(ReadText(Document, r, failure)) << failure.line << ": " << failure.reason;
  EXPECT_EQ(r.n, 3);
  EXPECT_EQ(r.p, 2);
  EXPECT_EQ(r.rotation, (std::vector<double>{0.8, -0.6, 0.6, 0.8}));
  EXPECT_EQ(r.reference, (std::vector<double>{0.5, 0.25, -0.25, 0.5, -0.25, -0.75}));
  EXPECT_EQ(r.rotated, (std::vector<double>{0.4, 0.3, -0.3, 0.4, -0.1, -0.7}));
  EXPECT_EQ(r.residualsPerDimension, (std::vector<double>{0.1, 0.05, 0.05, 0.1, 0.15, 0.05}));
  // Full precision: the first residual is √0.0125 to the double, not 0.1118.
  EXPECT_EQ(r.residuals,
            (std::vector<double>{0.11180339887498948482, 0.02275, 0.158113883008418966}));
  EXPECT_EQ(r.names, (std::vector<std::string>{"alpha", "<b>&amp;", "\xc3\xa9t\xc3\xa9"}));
  EXPECT_EQ(r.residualSumOfSquares, 0.05);
  EXPECT_EQ(r.m12, -1.5e-13);
  // Fatal, as the next line reads through the optional. The size check of the distribution guards
  // place 99 in the same way.
  ASSERT_TRUE(r.probability.has_value());
  EXPECT_EQ(*r.probability, 0.01);
  // 0.02275 reads as the 80-bit value 0.0227499999999999999992..., whose 18 digits round up to
  // 2275000..., so the results file prints 0.0228 where a correct rounding would give 0.0227; a
  // tiny negative m12 prints without its sign, as the picture of a results file shows -0.0000.
  EXPECT_EQ(r.residualTexts, (std::vector<std::string>{"0.1118", "0.0228", "0.1581"}));
  EXPECT_EQ(r.sumOfSquaresText, "0.0500");
  EXPECT_EQ(r.m12Text, "0.0000");
  EXPECT_EQ(r.probabilityText, "0.0100");
  ASSERT_EQ(r.distribution.size(), 100u);
  EXPECT_EQ(r.distribution[0], 0.05);
  // Place 0 is the observed statistic, so place 99 was made with i = 98 and is written 0.298000.
  // The expected value goes through the same text, because the computed sum may differ from 0.298
  // in its last bits.
  EXPECT_EQ(r.distribution[99], std::stod(std::to_string(0.2 + 0.001 * 98)));
  EXPECT_EQ(r.asGood, 0);
  EXPECT_EQ(r.arrangements, 100);
}

TEST(ReadJsonResults, TakesTheFieldsInAnyOrderAndWithoutNamesOrATest) {
  // Both positions are at the two spaces that begin a line. The results piece cut below stops
  // before the newline ahead of the last brace, and the inputs piece drops its final comma and
  // newline, so that one comma can be put between the objects in their new order.
  const std::size_t results = Document.find("  \"results\"");
  const std::size_t inputs = Document.find("  \"inputs\"");
  // The results object first, then the inputs, as a reader free to reorder keys may write it.
  std::string reordered = Document.substr(0, inputs) +
                          Document.substr(results, Document.rfind('}') - results - 1) + ",\n" +
                          Document.substr(inputs, results - inputs - 2) + "\n}\n";
  struct Case {
    const char* name;
    std::string text;
    // What the variant should yield: without names the list is empty, and without a test the
    // probability has no value and an empty text. The variant without a test has to change two
    // fields, since a null probability beside a list of statistics is refused.
    bool names, test;
  } cases[] = {
      {"results before inputs", reordered, true, true},
      {"no row names", Edited(R"(["alpha", "<b>&amp;", "\u00e9t\u00e9"])", "null"), false, true},
      {"no test",
       Replaced(Edited(R"("probability": 0.01)", R"("probability": null)"),
                "\"distribution\": " + Statistics() + ",", ""),
       true, false},
      {"a byte-order mark and blanks before it", "\xef\xbb\xbf \n" + Document, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Results r;
    ReadFailure failure;
    // Ends the test at the first variant refused, so the later ones are not tried. SCOPED_TRACE
    // adds the variant's name to the message.
    ASSERT_TRUE(ReadText(c.text, r, failure)) << failure.line << ": " << failure.reason;
    EXPECT_EQ(r.n, 3);
    EXPECT_EQ(r.reference, (std::vector<double>{0.5, 0.25, -0.25, 0.5, -0.25, -0.75}));
    EXPECT_EQ(r.residualTexts.size(), 3u);
    EXPECT_EQ(r.names.size(), c.names ? 3u : 0u);
    EXPECT_EQ(r.probability.has_value(), c.test);
    EXPECT_EQ(r.probabilityText, c.test ? "0.0100" : "");
  }
}

// Each field wrong in one way: refused at the line of the fault with the field named.
TEST(ReadJsonResults, RefusesAWrongFieldAtItsLine) {
  // The loop adds 8192 values to the first, 8193 in all, one more than a row may have. The row is
  // left without its closing bracket, so the expected reason can come only from counting values as
  // they are read, not from a check made once the row is complete.
  std::string wideRow = "[0.8";
  for (int i = 1; i < 8193; ++i) wideRow += ", 0.0";
  struct Case {
    const char* name;
    // Several texts sit just outside a limit: n of 33554433 and p of 8193 are one too large. With
    // 8193 rows of 8192 values both numbers are within their own ranges, but their product,
    // 67117056, is above 67108864.
    std::string text;
    // Counted from 1 in the edited text. A missing field is expected at the brace that closes its
    // object (23 for inputs, 58 for the document), since it may still come until then. A matrix
    // with a wrong number of rows is expected at the line of its key, and a bad row or value at
    // its own line.
    std::int64_t line;
    // A piece to be found anywhere in the reason, so the rest of the wording can change without
    // breaking the case.
    const char* reason;
  } cases[] = {
      {"an array, not an object", "[1, 2]", 1, "the document is an array, not an object"},
      {"malformed JSON", Edited("\"n\": 3,", "\"n\": 3,,"), 14, "expected a key in quotes"},
      {"another format", Edited("\"format\": 1", "\"format\": 2"), 2,
       "reads the layout of format 1"},
      {"no format", Edited("\"format\": 1,", ""), 58, "has no \"format\""},
      {"no results", Edited("\"results\"", "\"later\""), 58, "has no \"results\""},
      {"no n", Edited("\"n\": 3,", ""), 23, "the object inputs has no \"n\""},
      {"n of 0", Edited("\"n\": 3", "\"n\": 0"), 14,
       "inputs.n should be a whole number from 1 to 33554432"},
      {"n too large", Edited("\"n\": 3", "\"n\": 33554433"), 14, "from 1 to 33554432"},
      {"p too large", Edited("\"p\": 2", "\"p\": 8193"), 15, "from 1 to 8192"},
      {"n p too large", Replaced(Edited("\"n\": 3", "\"n\": 8193"), "\"p\": 2", "\"p\": 8192"), 14,
       "8193 rows of 8192 values, more than the 67108864"},
      {"n as a text", Edited("\"n\": 3", "\"n\": \"3\""), 14, "but it is a string"},
      {"n with a point", Edited("\"n\": 3", "\"n\": 3.0"), 14, "whole number"},
      {"inputs not an object", Edited("\"inputs\": {", "\"inputs\": [{"), 5,
       "inputs should be an object"},
      {"a name that is no string", Edited("\"alpha\"", "7"), 16,
       "inputs.row_names name 1 should be a string, but it is the number 7"},
      {"names fewer than n", Edited("\"alpha\", ", ""), 16, "inputs.row_names has 2 names; n is 3"},
      {"a row too short", Edited("[-0.25, 0.5]", "[-0.25]"), 31,
       "results.standardised_reference row 2 has 1 values, row 1 2"},
      {"rows fewer than n", Edited(",\n      [-0.1, -0.7]", ""), 34,
       "results.rotated_target has 2 rows of 2 values; n rows of p values are 3 of 2"},
      {"a matrix of numbers alone",
       Edited("[\n      [0.8, -0.6],\n      [0.6, 0.8]\n    ]", "[0.8]"), 25,
       "results.rotation row 1 should be an array of numbers"},
      {"a rotation of another size", Edited("[0.6, 0.8]\n", "[0.6, 0.8],\n[0.0, 0.0]\n"), 25,
       "results.rotation has 3 rows of 2 values; p rows of p values are 2 of 2"},
      {"a row of more dimensions than are drawn", Edited("[0.8, -0.6]", wideRow), 26,
       "results.rotation row 1 goes on past 8192 values"},
      {"a distribution of another length", Edited(", 0.200000", ""), 55,
       "results.distribution has 99 values; results.arrangements is 100"},
      {"a distribution without a probability",
       Edited("\"probability\": 0.01", "\"probability\": null"), 50,
       "results.probability is null, but results.distribution holds the statistics of 100"},
      {"a count of the test below 0", Edited("\"as_good\": 0", "\"as_good\": -1"), 51,
       "results.as_good should be a whole number from 0 to 2147483647"},
      {"a residual fewer", Edited("0.02275, ", ""), 44,
       "results.observation_residuals has 2 values; n is 3"},
      {"rss as a text", Edited("\"rss\": 0.05", "\"rss\": \"0.05\""), 47,
       "results.rss should be a number, but it is a string"},
      {"rss null", Edited("\"rss\": 0.05", "\"rss\": null"), 47,
       "should be a number, but it is null"},
      {"a probability as true", Edited("\"probability\": 0.01", "\"probability\": true"), 50,
       "results.probability should be a number"},
      {"a value beyond any fit", Edited("[0.4, 0.3]", "[0.4, 1e999]"), 35,
       "results.rotated_target row 1 holds 1e999, larger than any figure of a fit"},
      {"a value of a thousand", Edited("\"rss\": 0.05", "\"rss\": -1000.0"), 47, "holds -1000.0"},
      {"the document of many pairs", Edited("\"rotation\": [", "\"pairs\": [],\n\"rotation\": ["),
       25, "the document of many pairs (--matrix)"},
      {"the document of a non-symmetric fit",
       Edited("\"format\": 1,", "\"format\": 1,\n  \"document\": \"fit\","), 3,
       "this is the document of a non-symmetric fit (--asymmetric, --save-fit)"},
      {"a document of another kind", Edited("\"format\": 1,", "\"format\": 1, \"document\": 2,"),
       2, "document names a kind of document this program does not draw"},
      {"a field twice", Edited("\"m12\"", "\"rss\": 0.05,\n    \"m12\""), 48,
       "results.rss is given twice, first on line 47"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Results r;
    ReadFailure failure;
    // The checks in this loop are non-fatal, so one case that goes wrong does not hide the others.
    EXPECT_FALSE(ReadText(c.text, r, failure));
    EXPECT_EQ(failure.line, c.line) << failure.reason;
    EXPECT_NE(failure.reason.find(c.reason), std::string::npos) << failure.reason;
    // A faulty document must not be marked as a failure of the stream: RunPlot words its message
    // by this flag.
    EXPECT_FALSE(failure.systemError);
  }
}

// Small limits of a fit stand for the real ones: each list is refused at its first item past one.
TEST(ReadJsonResults, RefusesAFitPastTheLimitsOfAPicture) {
  struct Case {
    const char* name;
    // In order: values of n · p, dimensions, statistics, bytes of names, observations. Where the
    // fifth is left out, it keeps its default. Each case lowers one limit below what Document
    // holds and leaves the others high enough not to be met first.
    FitLimits limits;
    std::int64_t line;
    const char* reason;
  } cases[] = {
      {"n · p",
       {5, 2, 100, 100},
       14,
       "inputs.n and inputs.p give 3 rows of 2 values, more than the 5"},
      {"the statistics", {6, 2, 99, 100}, 55, "results.distribution goes on past 99 values"},
      {"the observations",
       {6, 2, 100, 100, 2},
       14,
       "inputs.n should be a whole number from 1 to 2"},
      {"the bytes of the names",
       {6, 2, 100, 12},
       16,
       "inputs.row_names goes on past 12 bytes of names"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Results r;
    ReadFailure failure;
    // A new stream for each case, as the one before has been partly consumed.
    std::istringstream in(Document);
    EXPECT_FALSE(ReadJsonResults(in, r, failure, {}, c.limits));
    EXPECT_EQ(failure.line, c.line) << failure.reason;
    EXPECT_NE(failure.reason.find(c.reason), std::string::npos) << failure.reason;
  }
  // At every limit the document reads: n · p = 6 values, 100 statistics, 18 bytes of names, 3
  // observations.
  Results r;
  ReadFailure failure;
  std::istringstream in(Document);
  // The names are counted as decoded: 5 bytes for alpha, 8 for the second and 5 for the third,
  // whose escapes become two bytes each. That makes 18, and it is why a limit of 12 above is
  // passed at the second name, at 13 bytes.
  EXPECT_TRUE(ReadJsonResults(in, r, failure, {}, {6, 2, 100, 18, 3})) << failure.reason;
}

// The reader's limits apply to the whole document, the fields it reads past included.
TEST(ReadJsonResults, RefusesADocumentPastItsLimits) {
  JsonLimits shorter, narrower;
  shorter.documentBytes = Document.size() - 1;
  // That name is a key, so the limit covers keys as well as values.
  narrower.stringBytes = 22;  // "standardised_reference" just fits
  Results r;
  ReadFailure failure;
  EXPECT_TRUE(ReadText(Document, r, failure, narrower)) << failure.reason;
  EXPECT_FALSE(ReadText(Document, r, failure, shorter));
  EXPECT_EQ(failure.line, 58);
  EXPECT_NE(failure.reason.find("goes on past"), std::string::npos) << failure.reason;
  // The path has 31 bytes and belongs to inputs.target, which the picture does not use. It is
  // refused all the same, at its own line, 11.
  EXPECT_FALSE(ReadText(Edited("\"survey.csv\"", "\"a/rather/long/folder/survey.csv\""), r, failure,
                        narrower));
  EXPECT_EQ(failure.line, 11);
  EXPECT_NE(failure.reason.find("a string longer than 22 bytes"), std::string::npos);
}

}  // namespace
}  // namespace procrustes::plot
