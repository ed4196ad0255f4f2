// The document's fields, as README.md ("The JSON document") gives them, into a Results; every
// check names the field and the line it is on.
#include "plot/results_json.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "plot/figure_text.h"

namespace procrustes::plot {
namespace {

// No figure of a fit of configurations scaled to a sum of squares of 1 comes near.
constexpr long double LargestValue = 1000;

// The state that the functions below pass along. There is one current token, and each Next
// overwrites it, so its text and line must be used or copied before reading on. A function that
// reads a value leaves the token at the end of that value, and the caller's Next then gives what
// follows. `failure` is the caller's own object. ReadJsonResults fills the members by position, so
// their order matters.
struct Document {
  JsonReader reader;
  JsonToken token;
  ReadFailure& failure;
  FitLimits limits;
};

// Returns false in every case, so that a reader can record the failure and leave in one return
// statement.
bool Fail(Document& d, std::int64_t line, const std::string& reason) {
  d.failure.line = line;
  d.failure.reason = reason;
  return false;
}

// Moves to the next token. When the reader refuses the text, its own line and problem become the
// failure, so callers only have to return false.
bool Next(Document& d) {
  if (NextJsonToken(d.reader, d.token)) return true;
  return Fail(d, d.reader.line, d.reader.problem);
}

// Describes the current token as the wrong one, so it must be called before another token is read.
bool Expected(Document& d, const std::string& field, const std::string& what) {
  return Fail(d, d.token.line,
              field + " should be " + what + ", but it is " + DescribeToken(d.token));
}

// Accepts plain digits only: a sign, a point or an exponent is refused, so 1e3 fails although it
// is a number in JSON. Both bounds are allowed values.
bool ReadWhole(Document& d, const std::string& field, int lowest, int highest, int& value) {
  if (!Next(d)) return false;
  const std::string& text = d.token.text;
  // Nine digits at most keep atoi from overflowing, since 999999999 fits in an int of 32 bits.
  const bool digits = d.token.kind == JsonToken::Number && text.size() <= 9 &&
                      text.find_first_not_of("0123456789") == std::string::npos;
  value = digits ? std::atoi(text.c_str()) : 0;
  if (!digits || value < lowest || value > highest)
    return Expected(
        d, field,
        "a whole number from " + std::to_string(lowest) + " to " + std::to_string(highest));
  return true;
}

// A count of the test (as_good, arrangements): a whole number from 0 to 2^31 - 1.
bool ReadCount(Document& d, const std::string& field, std::int64_t& value) {
  if (!Next(d)) return false;
  const std::string& text = d.token.text;
  // Ten digits are needed for 2147483647. The largest number they can write, 9999999999, still
  // fits in 64 bits, so the comparison below can refuse it by value.
  const bool digits = d.token.kind == JsonToken::Number && text.size() <= 10 &&
                      text.find_first_not_of("0123456789") == std::string::npos;
  value = digits ? std::atoll(text.c_str()) : -1;
  if (!digits || value > 2147483647)
    return Expected(d, field, "a whole number from 0 to 2147483647");
  return true;
}

// The value of the current number token; strtold reads the shortest decimals procrustes writes
// back to the bits it computed (the program never sets a locale, so the point is '.').
bool RealOf(Document& d, const std::string& field, long double& value) {
  if (d.token.kind != JsonToken::Number) return Expected(d, field, "a number");
  value = std::strtold(d.token.text.c_str(), nullptr);
  // Written as a negated "less than" so that a NaN would fail too. Infinity, which strtold returns
  // for a number such as 1e999, is refused here, and so is 1000 itself.
  if (!(std::fabs(value) < LargestValue))
    return Fail(d, d.token.line,
                field + " holds " + d.token.text + ", larger than any figure of a fit");
  return true;
}

// For a value whose first token is still to be read. Callers that had to look at the token first,
// for a closing bracket or a null, use RealOf directly.
bool ReadReal(Document& d, const std::string& field, long double& value) {
  return Next(d) && RealOf(d, field, value);
}

// An array of numbers (into `wide`, else `narrow`), or with `rows`, an array of arrays of numbers
// of one length (into `narrow`); at most `most` numbers, or rows, and at most the limit of values
// in all.
bool ReadNumbers(Document& d, const std::string& field, std::vector<long double>* wide,
                 std::vector<double>* narrow, int* rows, int& columns, std::int64_t most) {
  if (!Next(d)) return false;
  if (d.token.kind != JsonToken::ArrayStart)
    return Expected(d, field, rows ? "an array of rows" : "an array of numbers");
  // -1 means that no row has set the width yet. An empty array of rows leaves it so, and
  // CheckShapes prints it as 0.
  columns = -1;
  int count = 0;
  for (;;) {
    if (!Next(d)) return false;
    if (d.token.kind == JsonToken::ArrayEnd) break;
    // Counted before the value is stored, so exactly `most` are kept and the next one ends the
    // reading. This bounds the memory that a long array can take.
    if (++count > most)
      return Fail(d, d.token.line,
                  field + " goes on past " + std::to_string(most) + (rows ? " rows" : " values") +
                      ", more than a picture is drawn of");
    if (rows == nullptr) {
      long double value;
      if (!RealOf(d, field, value)) return false;
      if (wide != nullptr)
        wide->push_back(value);
      else
        narrow->push_back(static_cast<double>(value));
      continue;
    }
    const std::string row = field + " row " + std::to_string(count);
    if (d.token.kind != JsonToken::ArrayStart) return Expected(d, row, "an array of numbers");
    // Kept because the token is at the row's closing bracket when the lengths are compared, and
    // that may be lines further down.
    const std::int64_t rowLine = d.token.line;
    int length = 0;
    for (;;) {
      if (!Next(d)) return false;
      if (d.token.kind == JsonToken::ArrayEnd) break;
      if (++length > d.limits.dimensions)
        return Fail(d, d.token.line,
                    row + " goes on past " + std::to_string(d.limits.dimensions) +
                        " values, more dimensions than a picture is drawn of");
      // Counts over all rows through the size of `narrow`, which must therefore be empty on entry.
      // With a limit of 6 and rows of 2, the first value of row 4 is refused.
      if (static_cast<std::int64_t>(narrow->size()) == d.limits.values)
        return Fail(d, d.token.line,
                    field + " goes on past " + std::to_string(d.limits.values) +
                        " values in all, more than a picture is drawn of");
      long double value;
      if (!RealOf(d, row, value)) return false;
      narrow->push_back(static_cast<double>(value));
    }
    // Row 1 only sets the width; each later row must match it. After a first row of 2 values, a
    // row of 3 fails at the line where it starts.
    if (columns >= 0 && length != columns)
      return Fail(
          d, rowLine,
          row + " has " + std::to_string(length) + " values, row 1 " + std::to_string(columns));
    columns = length;
  }
  if (rows != nullptr) *rows = count;
  // For a plain list `columns` carries the number of values, as there are no rows to count.
  if (rows == nullptr) columns = count;
  return true;
}

bool ReadNames(Document& d, const std::string& field, std::vector<std::string>& names) {
  std::int64_t bytes = 0;
  if (!Next(d)) return false;
  // A null leaves `names` empty, which is how Results says that the rows have no names.
  if (d.token.kind == JsonToken::Null) return true;
  if (d.token.kind != JsonToken::ArrayStart) return Expected(d, field, "null or an array of names");
  for (;;) {
    if (!Next(d)) return false;
    if (d.token.kind == JsonToken::ArrayEnd) return true;
    if (d.token.kind != JsonToken::String)
      return Expected(d, field + " name " + std::to_string(names.size() + 1), "a string");
    if (static_cast<std::int64_t>(names.size()) == d.limits.observations)
      return Fail(d, d.token.line,
                  field + " goes on past " + std::to_string(d.limits.observations) +
                      " names, more than a picture is drawn of");
    bytes += static_cast<std::int64_t>(d.token.text.size());
    // The sum of the lengths of all names so far, this one included; a total of exactly
    // `nameBytes` is still accepted.
    if (bytes > d.limits.nameBytes)
      return Fail(d, d.token.line,
                  field + " goes on past " + std::to_string(d.limits.nameBytes) +
                      " bytes of names, more than a picture is drawn of");
    names.push_back(d.token.text);
  }
}

// A field of an object, where it was found and whether it was.
struct Field {
  const char* key;
  // 0 until the key is met. Lines are counted from 1, so no found key can have it.
  std::int64_t line = 0;
};

// Reads the members of the object whose start was just read: `read` takes the value of each key
// it knows (its index among `fields`), every other value is read past. Fails on a known key given
// twice and on a known key missing, at the line of the closing brace.
template <typename ReadValue>
bool ReadMembers(Document& d, const std::string& object, std::vector<Field>& fields,
                 std::size_t required, ReadValue read) {
  for (;;) {
    if (!Next(d)) return false;
    if (d.token.kind == JsonToken::ObjectEnd) break;
    // Ends at the index of the matching key, or at fields.size() when the key is not known.
    std::size_t k = 0;
    while (k < fields.size() && d.token.text != fields[k].key) ++k;
    if (k == fields.size()) {
      // The skip starts from the first token of the value, so that token is read here. Unknown
      // keys are not recorded, and one given twice passes.
      if (!Next(d)) return false;
      if (!SkipJsonValue(d.reader, d.token)) return Fail(d, d.reader.line, d.reader.problem);
      continue;
    }
    const std::string name = object + fields[k].key;
    if (fields[k].line != 0)
      return Fail(d, d.token.line,
                  name + " is given twice, first on line " + std::to_string(fields[k].line));
    // Set before the value is read, because reading it moves the token away from the key.
    fields[k].line = d.token.line;
    if (!read(k, name)) return false;
  }
  // The first `required` fields are the ones that must be present, so optional keys belong at the
  // end of a list. The token is still the closing brace here. The object's name loses its trailing
  // dot: "results." is printed as "results".
  for (std::size_t k = 0; k < required; ++k)
    if (fields[k].line == 0)
      return Fail(d, d.token.line,
                  "the object " +
                      (object.empty() ? std::string("of the document")
                                      : object.substr(0, object.size() - 1)) +
                      " has no \"" + fields[k].key + "\"");
  return true;
}

bool ExpectObject(Document& d, const std::string& field) {
  if (!Next(d)) return false;
  return d.token.kind == JsonToken::ObjectStart || Expected(d, field, "an object");
}

// Without zeros' sign, as the picture of a results file prints them.
std::string Figure(long double value) {
  std::string text = ResultsFileFigure(value);
  // Only a figure made of nothing but zeros loses its sign: "-0.0000" becomes "0.0000", while
  // "-0.0106" stays.
  if (text[0] == '-' && text.find_first_not_of("-0.") == std::string::npos) text.erase(0, 1);
  return text;
}

// What the document said of its sizes, kept until all of it is read. Keys may come in any order,
// so "results" can arrive before the n and p that it must match.
struct Shapes {
  int n = 0, p = 0;
  std::vector<Field> inputs{{"n"}, {"p"}, {"row_names"}};
  // The position of a key is the `k` that ReadResultsObject tests, and CheckShapes uses the same
  // positions. Moving or inserting a key means changing both.
  std::vector<Field> results{{"rotation"},
                             {"standardised_reference"},
                             {"rotated_target"},
                             {"residuals"},
                             {"observation_residuals"},
                             {"rss"},
                             {"m12"},
                             {"probability"},
                             {"pairs"},
                             {"distribution"},
                             {"as_good"},
                             {"arrangements"}};
  // Entries 0-3 belong to the four matrices; columns[4] is the number of observation residuals, a
  // plain list without rows.
  int rows[4] = {0, 0, 0, 0}, columns[5] = {0, 0, 0, 0, 0};
};

bool ReadInputs(Document& d, Results& r, Shapes& s) {
  // n and p are required, and row_names may be absent.
  if (!ExpectObject(d, "inputs") ||
      !ReadMembers(d, "inputs.", s.inputs, 2, [&](std::size_t k, const std::string& name) {
        if (k == 0) return ReadWhole(d, name, 1, d.limits.observations, s.n);
        if (k == 1) return ReadWhole(d, name, 1, d.limits.dimensions, s.p);
        return ReadNames(d, name, r.names);
      }))
    return false;
  // Checked only now because n and p come in either order. The product is taken in 64 bits, as two
  // values that fit in an int can overflow it: 50000 * 50000 is 2500000000.
  if (static_cast<std::int64_t>(s.n) * s.p > d.limits.values)
    return Fail(d, s.inputs[0].line,
                "inputs.n and inputs.p give " + std::to_string(s.n) + " rows of " +
                    std::to_string(s.p) + " values, more than the " +
                    std::to_string(d.limits.values) + " a picture is drawn of");
  return true;
}

bool ReadResultsObject(Document& d, Results& r, Shapes& s) {
  // In the order of the first four keys of Shapes::results, since `k` indexes both.
  std::vector<double>* matrices[4] = {&r.rotation, &r.reference, &r.rotated,
                                      &r.residualsPerDimension};
  // The first eight keys, rotation to probability, are required; the other four may be absent.
  return ExpectObject(d, "results") &&
         ReadMembers(d, "results.", s.results, 8, [&](std::size_t k, const std::string& name) {
           if (k < 4)
             return ReadNumbers(d, name, nullptr, matrices[k], &s.rows[k], s.columns[k],
                                d.limits.values);
           // Refused at the key, without reading its value. Missing keys are looked for only at
           // the closing brace, so this explanation comes before any complaint that "rotation" is
           // absent.
           if (k == 8)
             return Fail(d, d.token.line,
                         "this is the document of many pairs (--matrix), which holds no one fit "
                         "to draw; draw a pair from the --json of its two files");
           if (k == 9) {
             // Needed only to satisfy ReadNumbers: the length is taken later from the size of the
             // distribution itself.
             int count = 0;
             return ReadNumbers(d, name, nullptr, &r.distribution, nullptr, count,
                                d.limits.arrangements);
           }
           if (k == 10) return ReadCount(d, name, r.asGood);
           if (k == 11) return ReadCount(d, name, r.arrangements);
           long double value = 0;
           if (k == 4) {
             // Read as long double first, so that the printed figure is made from the value before
             // it is rounded to a double.
             std::vector<long double> residuals;
             if (!ReadNumbers(d, name, &residuals, nullptr, nullptr, s.columns[4],
                              d.limits.observations))
               return false;
             for (const long double e : residuals) {
               r.residuals.push_back(static_cast<double>(e));
               r.residualTexts.push_back(Figure(e));
             }
             return true;
           }
           if (k == 7) {
             if (!Next(d)) return false;
             // The key is required even when no test ran; null then leaves both the probability
             // and its text empty.
             if (d.token.kind == JsonToken::Null) return true;
             if (!RealOf(d, name, value)) return false;
             r.probability = static_cast<double>(value);
             r.probabilityText = Figure(value);
             return true;
           }
           // Only rss (5) and m12 (6) get this far, as every other index has returned above.
           if (!ReadReal(d, name, value)) return false;
           (k == 5 ? r.residualSumOfSquares : r.m12) = static_cast<double>(value);
           (k == 5 ? r.sumOfSquaresText : r.m12Text) = Figure(value);
           return true;
         });
}

// Every list the size that inputs.n and inputs.p give it.
bool CheckShapes(Document& d, Results& r, const Shapes& s) {
  const auto& f = s.results;
  const char* what[] = {"rotation", "standardised_reference", "rotated_target", "residuals"};
  for (int k = 0; k < 4; ++k) {
    // The rotation is p by p and the other three are n by p: for n = 3 and p = 2, that is 2 rows
    // of 2 and 3 rows of 2.
    const int rows = k == 0 ? s.p : s.n;
    if (s.rows[k] != rows || s.columns[k] != s.p)
      return Fail(d, f[static_cast<std::size_t>(k)].line,
                  std::string("results.") + what[k] + " has " + std::to_string(s.rows[k]) +
                      " rows of " + std::to_string(s.columns[k] < 0 ? 0 : s.columns[k]) +
                      " values; " + (k == 0 ? "p" : "n") + " rows of p values are " +
                      std::to_string(rows) + " of " + std::to_string(s.p));
  }
  if (s.columns[4] != s.n)
    return Fail(d, f[4].line,
                "results.observation_residuals has " + std::to_string(s.columns[4]) +
                    " values; n is " + std::to_string(s.n));
  // Compared only when the document gives both fields.
  if (f[9].line != 0 && f[11].line != 0 &&
      static_cast<std::int64_t>(r.distribution.size()) != r.arrangements)
    return Fail(d, f[9].line,
                "results.distribution has " + std::to_string(r.distribution.size()) +
                    " values; results.arrangements is " + std::to_string(r.arrangements));
  // One value alone is the observed arrangement, so a null probability is accepted with it; from
  // two on there must be a probability.
  if (r.distribution.size() >= 2 && !r.probability)
    return Fail(d, f[7].line,
                "results.probability is null, but results.distribution holds the statistics of " +
                    std::to_string(r.distribution.size()) + " arrangements");
  // No names at all is accepted, whether from an absent field, a null or an empty array.
  if (!r.names.empty() && static_cast<int>(r.names.size()) != s.n)
    return Fail(d, s.inputs[2].line,
                "inputs.row_names has " + std::to_string(r.names.size()) + " names; n is " +
                    std::to_string(s.n));
  // Set only after every size has matched, so on success the matrices hold the rows and columns
  // that At computes its index from.
  r.n = s.n;
  r.p = s.p;
  return true;
}

// Reads the whole document into `r` and `s` first and compares the sizes last, since the order of
// its keys is free.
bool ReadDocument(Document& d, Results& r) {
  if (!Next(d)) return false;
  if (d.token.kind != JsonToken::ObjectStart)
    return Fail(d, d.token.line, "the document is " + DescribeToken(d.token) + ", not an object");
  Shapes s;
  // The first three keys are required. The last, "document", is listed only so that meeting it
  // ends the reading with an explanation.
  std::vector<Field> top{{"format"}, {"inputs"}, {"results"}, {"document"}};
  const bool read = ReadMembers(d, "", top, 3, [&](std::size_t k, const std::string& name) {
    if (k == 1) return ReadInputs(d, r, s);
    if (k == 2) return ReadResultsObject(d, r, s);
    // Only the symmetric analysis's document goes without a kind: any other holds no such fit.
    if (k == 3) {
      // The value decides which explanation is given, so it is read first; either way the document
      // is refused.
      if (!Next(d)) return false;
      return Fail(d, d.token.line,
                  d.token.kind == JsonToken::String && d.token.text == "fit"
                      ? "this is the document of a non-symmetric fit (--asymmetric, "
                        "--save-fit), which holds no standardised configurations to draw; draw "
                        "the --json of the same two files without --asymmetric"
                      : name + " names a kind of document this program does not draw; it "
                               "draws the analysis's --json, which has no \"" + name + "\"");
    }
    // Another format has a field of another meaning: drawing it as format 1 would mislead.
    if (!Next(d)) return false;
    // The text is compared, not the value, so 1.0 is refused as well.
    if (d.token.kind != JsonToken::Number || d.token.text != "1")
      return Fail(
          d, d.token.line,
          name + " is " + DescribeToken(d.token) + "; this program reads the layout of format 1");
    return true;
  });
  // The order counts: one more token is asked for after the closing brace, so a problem the reader
  // finds there is reported before any mismatch of sizes.
  return read && Next(d) && CheckShapes(d, r, s);
}

}  // namespace

bool ReadJsonResults(std::istream& in, Results& results, ReadFailure& failure,
                     const JsonLimits& limits, const FitLimits& fit) {
  failure = ReadFailure{};
  // The lists are filled by appending, and the limit of values counts what they already hold, so
  // anything left from an earlier call would spoil both.
  results = Results{};
  // Reads from the stream's buffer and not through the istream, whose own functions would by
  // default catch an exception of the buffer and only set a flag.
  Document d{StartJson(in.rdbuf(), limits), JsonToken{}, failure, fit};
  try {
    return ReadDocument(d, results);
  } catch (const std::ios_base::failure&) {
    // The stream buffer throws when reading fails; errno still says why.
    failure.line = d.reader.line;
    // Tells the caller that the reason comes from the system and is no judgement on the document.
    failure.systemError = true;
    failure.reason = errno != 0 ? std::strerror(errno) : "read error";
    return false;
  }
}

}  // namespace procrustes::plot
