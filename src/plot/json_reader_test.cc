// Tests of the JSON reader: the tokens of well-formed documents, every kind of malformed one
// refused at its line, and the limits that keep memory bounded.
#include "plot/json_reader.h"

#include <gtest/gtest.h>

#include <sstream>

namespace procrustes::plot {
namespace {

// Runs whole documents through NextJsonToken and compares what comes out as one line of text.
// Tokens feeds a string to a fresh reader and gathers an Outcome: the tokens in the form Short
// gives them, then either read set to true or the line and problem the reader left behind. The
// table tests, for well-formed documents, malformed ones and limits, all go through it. The
// SkipJsonValue test drives a reader by hand instead, since it has to switch between reading and
// skipping in mid-document.
struct Outcome {
  std::string tokens;  // each token in a short form, separated by blanks
  // True when no call was refused; line and problem then keep their defaults, so they mean
  // something only when this is false.
  bool read = false;
  std::int64_t line = 0;
  std::string problem;
};

// The prefixes keep apart tokens whose text is the same: {"a": "1"} gives "{ k:a s:1 } end", while
// {"a": 1} gives "{ k:a n:1 } end". Text goes in raw, so a blank inside a string looks just like a
// separator.
std::string Short(const JsonToken& t) {
  switch (t.kind) {
    case JsonToken::ObjectStart:
      return "{";
    case JsonToken::ObjectEnd:
      return "}";
    case JsonToken::ArrayStart:
      return "[";
    case JsonToken::ArrayEnd:
      return "]";
    case JsonToken::Key:
      return "k:" + t.text;
    case JsonToken::String:
      return "s:" + t.text;
    case JsonToken::Number:
      return "n:" + t.text;
    case JsonToken::True:
      return "true";
    case JsonToken::False:
      return "false";
    case JsonToken::Null:
      return "null";
    case JsonToken::End:
      break;
  }
  return "end";
}

Outcome Tokens(const std::string& text, const JsonLimits& limits = {}) {
  // The reader holds only a pointer to this stream's buffer, so the stream has to live as long as
  // the reader does.
  std::istringstream in(text);
  JsonReader reader = StartJson(in.rdbuf(), limits);
  Outcome outcome;
  JsonToken token;
  // Bounds the loop should a reader never reach End: the tokens would then lack the closing "end"
  // and differ from the expected ones, instead of the test hanging.
  for (int guard = 0; guard < 1000; ++guard) {
    if (!NextJsonToken(reader, token)) {
      // The place of the failure is in the reader; token.line is about where a token starts.
      outcome.line = reader.line;
      outcome.problem = reader.problem;
      return outcome;
    }
    // Short never returns an empty string, so an empty list can only mean that this is the first
    // token.
    if (!outcome.tokens.empty()) outcome.tokens += ' ';
    outcome.tokens += Short(token);
    if (token.kind == JsonToken::End) break;
  }
  outcome.read = true;
  return outcome;
}

TEST(NextJsonToken, ReadsEveryKindOfValue) {
  struct Case {
    const char* name;
    // Strings with a length, because one expected result holds a NUL: its 13 bytes would end after
    // "[ s:a" if read as a C string.
    std::string text, tokens;
  } cases[] = {
      {"an empty object", "{}", "{ } end"},
      {"an empty array among blanks and every line end", " \t\r\n[\r\n]\n\r ", "[ ] end"},
      {"members and elements",
       R"({"a": [1, -2.5, 0, -0.0, 1e5, 2E-3, 6.02e+23], "b": {"c": true, "d": false}, "e": null})",
       "{ k:a [ n:1 n:-2.5 n:0 n:-0.0 n:1e5 n:2E-3 n:6.02e+23 ] k:b { k:c true k:d false } k:e "
       "null "
       "} end"},
      {"a lone value", "12", "n:12 end"},
      {"the short escapes", R"(["\" \\ \/ \b \f \n \r \t"])", "[ s:\" \\ / \b \f \n \r \t ] end"},
      {"\\u escapes of one, two and three bytes", R"(["\u0041\u00e9\u20AC"])",
       "[ s:A\xc3\xa9\xe2\x82\xac ] end"},
      {"\\u0000 is a character too", R"(["a\u0000b"])", std::string("[ s:a\0b ] end", 13)},
      {"a surrogate pair", R"(["\ud834\udd1e"])", "[ s:\xf0\x9d\x84\x9e ] end"},
      {"lone surrogates stand as U+FFFD",
       R"(["\ud800", "\udc00x", "\ud800\u0041", "\ud800\n", "\ud800\ud800\udc00"])",
       "[ s:\xef\xbf\xbd s:\xef\xbf\xbdx s:\xef\xbf\xbd"
       "A s:\xef\xbf\xbd\n "
       "s:\xef\xbf\xbd\xf0\x90\x80\x80 ] end"},
      {"UTF-8 and other bytes kept as they came", "[\"\xc3\xa9 \xff\xc0\xaf\"]",
       "[ s:\xc3\xa9 \xff\xc0\xaf ] end"},
      {"a byte-order mark before the document", "\xef\xbb\xbf{}", "{ } end"},
      {"keys as any strings", R"({"": 1, "a b": 2, "\u006e": 3})",
       "{ k: n:1 k:a b n:2 k:n n:3 } end"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome o = Tokens(c.text);
    EXPECT_TRUE(o.read) << o.line << ": " << o.problem;
    EXPECT_EQ(o.tokens, c.tokens);
  }
}

// Each document breaks the grammar once; the reader must stop there, on that line, and say what
// it found.
TEST(NextJsonToken, RefusesWhatIsNotJsonAtItsLine) {
  struct Case {
    const char* name;
    std::string text;
    std::int64_t line;
    const char* problem;  // a part of the message
  } cases[] = {
      {"nothing", "", 1, "ends before the document starts"},
      {"blanks only", "  \n\n ", 3, "ends before the document starts"},
      {"a trailing comma in an object", "{\n\"a\": 1,\n}", 3, "no trailing comma"},
      {"a trailing comma in an array", "[1,\n2,\n]", 3, "no trailing comma"},
      {"no colon", "{\"a\" 1}", 1, "expected ':' after the key \"a\""},
      {"a key without quotes", "{a: 1}", 1, "expected a key in quotes, found 'a'"},
      {"single quotes", "['a']", 1, "expected a value, found '''"},
      {"two members without a comma", "{\"a\": 1\n \"b\": 2}", 2,
       "expected ',' or '}' after a member"},
      {"an object never closed", "{\"a\": [1, 2],\n\"b\": {\n", 3,
       "the object opened on line 2 is not closed"},
      {"an array never closed", "[\n1,\n2", 3, "the array opened on line 1 is not closed"},
      {"a bracket that closes nothing", "{\"a\": 1]", 1,
       "expected ',' or '}' after a member, found ']'"},
      {"a string never closed", "[\"abc\n", 1, "a line end inside a string"},
      {"a string cut by the end", "[\"abc", 1, "ends inside the string that starts on line 1"},
      {"a tab inside a string", "[\"a\tb\"]", 1, "byte 0x09 inside a string"},
      {"an escape JSON lacks", "[\n\"a\\x\"]", 2, "a backslash and 'x' is not an escape"},
      {"a backslash before a line end", "[\"a\\\n\"]", 1, "a backslash and byte 0x0A"},
      {"\\u with three digits", "[\"\\u12G4\"]", 1, "four hex digits, found 'G'"},
      {"a leading zero", "[01]", 1, "may not start with 0 and another digit"},
      {"a minus alone", "[-]", 1, "a digit after '-', found ']'"},
      {"a point without digits after", "[1.]", 1, "a digit after '.'"},
      {"a point first", "[.5]", 1, "expected a value, found '.'"},
      {"an exponent without digits", "[1e]", 1, "a digit in the exponent"},
      {"a plus sign", "[+1]", 1, "expected a value, found '+'"},
      {"hex", "[0x10]", 1, "the number 0 goes on with 'x'"},
      {"NaN", "[NaN]", 1, "expected a value, found 'N'"},
      {"Infinity", "[-Infinity]", 1, "a digit after '-', found 'I'"},
      {"True in capitals", "[True]", 1, "expected a value, found 'T'"},
      {"a word cut short", "[nul]", 1, "expected a value (\"null\"?), found ']'"},
      {"a word run on", "[nulls]", 1, "found null and then 's'"},
      {"a comment", "{} // done", 1, "the document has ended, yet '/' follows"},
      {"a second document", "{}\n{}", 2, "the document has ended, yet '{' follows"},
      {"a NUL byte", std::string("[1,\0]", 5), 1, "expected a value, found byte 0x00"},
      {"half a byte-order mark", "\xef\xbb{}", 1, "expected a value, found '{'"},
      {"lines ended by CR LF", "{\r\n\"a\":\r\n}", 3, "expected a value, found '}'"},
      {"lines ended by CR alone", "{\r\"a\":\r\r}", 4, "expected a value, found '}'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome o = Tokens(c.text);
    EXPECT_FALSE(o.read) << o.tokens;
    EXPECT_EQ(o.line, c.line) << o.problem;
    // Only a part of the message is compared, so the wording around it can change without touching
    // the table.
    EXPECT_NE(o.problem.find(c.problem), std::string::npos) << o.problem;
  }
}

// Small limits stand for the real ones: past each the reader stops at once, before it holds more.
TEST(NextJsonToken, StopsAtEachLimit) {
  JsonLimits small;
  // The cases for the other limits stay below 40 bytes, so this one cannot trip first. The last
  // two cases straddle it: 1 + 38 + 1 = 40 bytes is read, 2 + 38 + 1 = 41 is refused.
  small.documentBytes = 40;
  small.stringBytes = 8;
  small.numberCharacters = 10;
  small.depth = 3;
  struct Case {
    const char* name;
    std::string text;
    bool read;
    std::int64_t line;
    const char* problem;
  } cases[] = {
      {"a string at the limit", R"(["12345678"])", true, 0, ""},
      {"a string past it", "[\n\"123456789\"]", false, 2, "a string longer than 8 bytes"},
      {"escapes count as what they stand for", R"(["\u00e9\u00e9\u00e9\u00e9"])", true, 0, ""},
      {"a key past it", R"({"123456789": 1})", false, 1, "a string longer than 8 bytes"},
      {"a number at the limit", "[-1.2345e+6]", true, 0, ""},
      {"a number past it", "[-1.23456e+6]", false, 1, "a number longer than 10 characters"},
      {"three levels", "[[[]]]", true, 0, ""},
      {"four levels", "[[\n[[]]]]", false, 2, "more than 3 objects and arrays inside one another"},
      {"a document at its size", "[" + std::string(38, ' ') + "]", true, 0, ""},
      {"a document past it, even in blanks", "[\n" + std::string(38, ' ') + "]", false, 2,
       "goes on past 40 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome o = Tokens(c.text, small);
    EXPECT_EQ(o.read, c.read) << o.line << ": " << o.problem;
    // Cases that are read carry 0 and "" merely to fill the columns.
    if (!c.read) {
      EXPECT_EQ(o.line, c.line);
      EXPECT_NE(o.problem.find(c.problem), std::string::npos) << o.problem;
    }
  }
}

TEST(SkipJsonValue, ReadsPastANestedValueAndGoesOn) {
  // The "]" in a string must not count as a closing bracket, and the empty array and object inside
  // "b" check that nesting is followed to its matching end.
  std::istringstream in(R"({"skip": {"a": [1, {"b": [[], {}]}], "c": "]"}, "keep": 2})");
  JsonReader reader = StartJson(in.rdbuf());
  JsonToken token;
  ASSERT_TRUE(NextJsonToken(reader, token));  // {
  ASSERT_TRUE(NextJsonToken(reader, token));  // "skip"
  ASSERT_TRUE(NextJsonToken(reader, token));  // its {
  // The token passed is the '{' just read; skipping consumes up to its matching '}', which leaves
  // the outer object's next key to come.
  ASSERT_TRUE(SkipJsonValue(reader, token)) << reader.problem;
  ASSERT_TRUE(NextJsonToken(reader, token));
  EXPECT_EQ(Short(token), "k:keep");
  ASSERT_TRUE(NextJsonToken(reader, token));
  // Were one token consumed here, the outer '}' would be gone and the next check would see End.
  ASSERT_TRUE(SkipJsonValue(reader, token));  // a number: nothing more to read
  ASSERT_TRUE(NextJsonToken(reader, token));
  EXPECT_EQ(Short(token), "}");
  ASSERT_TRUE(NextJsonToken(reader, token));
  EXPECT_EQ(token.kind, JsonToken::End);

  // A malformed part of a skipped value is refused all the same.
  std::istringstream bad("{\"skip\": [1,\n 2,, 3]}");
  // Replaces the whole state, so line count, open brackets and stream start afresh for the second
  // document.
  reader = StartJson(bad.rdbuf());
  // Reads '{', the key and '[', leaving in token the array start that the skip needs.
  for (int k = 0; k < 3; ++k) ASSERT_TRUE(NextJsonToken(reader, token));
  EXPECT_FALSE(SkipJsonValue(reader, token));
  // The second comma after 2 stands where a value is due, on the line after the '['.
  EXPECT_EQ(reader.line, 2);
}

}  // namespace
}  // namespace procrustes::plot
