// The JSON tokens, the grammar between them and the limits, a byte at a time from a stream buffer.
#include "plot/json_reader.h"

#include <cstdio>

namespace procrustes::plot {
namespace {

// Reads JSON one token per NextJsonToken call, keeping only the open brackets and the current
// token's text rather than a tree. The reader's expect field holds what the grammar allows next: a
// call switches on it, consumes the token's bytes and sets it for the following call. Peek looks
// at a byte without moving, and Take consumes it while keeping the byte and line counts. When a
// function returns false, the reader's problem field holds the message, and callers pass the false
// up without changing it.
constexpr int EndOfFile = std::char_traits<char>::eof();

// sgetc gives a byte as 0 to 255, or the end-of-file value, so bytes such as 0xEF compare
// correctly whether or not char is signed.
int Peek(JsonReader& r) { return r.in->sgetc(); }

// Every byte is taken here, so that the count and the lines are right whatever reads it.
bool Take(JsonReader& r, int& c) {
  c = r.in->sbumpc();
  // The end of the file is not counted as a byte and is no failure here; callers recognise it by
  // the value of c.
  if (c == EndOfFile) return true;
  // Counted before the comparison, so a document of exactly documentBytes passes and the first
  // byte beyond it fails.
  if (++r.bytes > r.limits.documentBytes) {
    r.problem = "the document goes on past " + std::to_string(r.limits.documentBytes) +
                " bytes, more than this program reads";
    return false;
  }
  // CR LF, LF and a lone CR each end a line.
  if (c == '\n' || (c == '\r' && Peek(r) != '\n')) ++r.line;
  return true;
}

bool Fail(JsonReader& r, const std::string& problem) {
  r.problem = problem;
  return false;
}

// A byte for a message: printable ASCII in quotes, anything else by its value.
std::string Shown(int c) {
  if (c == EndOfFile) return "the end of the file";
  if (c >= 0x20 && c < 0x7F) return std::string("'") + static_cast<char>(c) + "'";
  char text[16];
  std::snprintf(text, sizeof text, "byte 0x%02X", static_cast<unsigned>(c));
  return text;
}

bool SkipWhitespace(JsonReader& r) {
  for (int c = Peek(r); c == ' ' || c == '\t' || c == '\n' || c == '\r'; c = Peek(r))
    if (!Take(r, c)) return false;
  return true;
}

// A UTF-8 byte-order mark before the document: tolerated, as the data files' readers do.
bool SkipByteOrderMark(JsonReader& r) {
  // No JSON value starts with 0xEF, so this one byte decides, and the other two must then follow.
  // If the file ends among them, Take still returns true and the comparison below reports it.
  if (Peek(r) != 0xEF) return true;
  for (const int expected : {0xEF, 0xBB, 0xBF}) {
    int c;
    if (!Take(r, c)) return false;
    if (c != expected) return Fail(r, "expected a value, found " + Shown(c));
  }
  return true;
}

// Writes one code point in 1 to 4 bytes: the first byte's high bits tell the length, and each
// later byte carries 6 bits. 0x20AC becomes E2 82 AC. UnicodeEscape replaces surrogates before
// they get here.
void PutUtf8(std::string& out, unsigned code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// The four hex digits after "\u".
bool HexQuad(JsonReader& r, unsigned& code) {
  code = 0;
  for (int k = 0; k < 4; ++k) {
    const int c = Peek(r);
    const int digit = c >= '0' && c <= '9'   ? c - '0'
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                             : -1;
    // The byte is checked before it is taken, so a closing quote or line end in place of a digit
    // is named in the message and left unread.
    if (digit < 0) return Fail(r, "\\u must be followed by four hex digits, found " + Shown(c));
    int taken;
    if (!Take(r, taken)) return false;
    code = code * 16 + static_cast<unsigned>(digit);
  }
  return true;
}

// Declared ahead because UnicodeEscape and Escape call each other.
bool Escape(JsonReader& r, std::string& out);

// "\u" and its digits, and a second "\u" when the first is a high surrogate. A surrogate without
// its pair is no character: it stands for one that could not be written, as U+FFFD does.
bool UnicodeEscape(JsonReader& r, std::string& out) {
  unsigned code;
  if (!HexQuad(r, code)) return false;
  // A high surrogate pairs with the next escape when that is a low one; else it stands alone and
  // the next escape may start a pair of its own.
  while (code >= 0xD800 && code <= 0xDBFF && Peek(r) == '\\') {
    int c;
    if (!Take(r, c)) return false;
    // The backslash is already taken, which is the state Escape expects. As the next byte is not
    // 'u', Escape cannot come back here, so the recursion stops at one level.
    if (Peek(r) != 'u') {
      PutUtf8(out, 0xFFFD);
      return Escape(r, out);
    }
    unsigned low;
    if (!Take(r, c) || !HexQuad(r, low)) return false;
    if (low >= 0xDC00 && low <= 0xDFFF) {
      // Each half carries 10 bits. D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      PutUtf8(out, 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00));
      return true;
    }
    // The first surrogate is given up and the second escape goes round the loop as the new code,
    // so D83D D83D DE00 yields U+FFFD and then U+1F600.
    PutUtf8(out, 0xFFFD);
    code = low;
  }
  // A low surrogate with none before it ends up here, as does a high one with no escape after it.
  PutUtf8(out, code >= 0xD800 && code <= 0xDFFF ? 0xFFFD : code);
  return true;
}

// What follows a backslash in a string.
bool Escape(JsonReader& r, std::string& out) {
  // Looked at before it is taken, so that a line end here is refused on the line of the string.
  int c = Peek(r);
  // The std::string leaves out the literal's terminating zero, so a zero byte is refused too, and
  // so is the end of the file.
  if (std::string("\"\\/bfnrtu").find(static_cast<char>(c)) == std::string::npos)
    return Fail(r, "a backslash and " + Shown(c) + " is not an escape of JSON");
  if (!Take(r, c)) return false;
  switch (c) {
    case '"':
    case '\\':
    case '/':
      out += static_cast<char>(c);
      return true;
    case 'b':
      out += '\b';
      return true;
    case 'f':
      out += '\f';
      return true;
    case 'n':
      out += '\n';
      return true;
    case 'r':
      out += '\r';
      return true;
    case 't':
      out += '\t';
      return true;
  }
  // Only 'u' is left, since the check above refused everything outside the list.
  return UnicodeEscape(r, out);
}

bool ReadString(JsonReader& r, std::string& out) {
  const std::int64_t start = r.line;
  int c;
  if (!Take(r, c)) return false;  // the opening quote
  out.clear();
  for (;;) {
    c = Peek(r);
    // Tested before the control characters, because the end-of-file value is negative and would
    // pass for one of them.
    if (c == EndOfFile)
      return Fail(r,
                  "the file ends inside the string that starts on line " + std::to_string(start));
    if (c < 0x20)
      return Fail(r, (c == '\n' || c == '\r' ? std::string("a line end") : Shown(c)) +
                         " inside a string; JSON writes it as an escape");
    if (!Take(r, c)) return false;
    if (c == '"') return true;
    if (c == '\\') {
      if (!Escape(r, out)) return false;
    } else {
      // Bytes from 0x80 up are copied as they stand, so UTF-8 text in the file reaches the token
      // unchanged.
      out += static_cast<char>(c);
    }
    if (out.size() > r.limits.stringBytes)
      return Fail(r, "a string longer than " + std::to_string(r.limits.stringBytes) +
                         " bytes, more than this program reads");
  }
}

bool IsDigit(int c) { return c >= '0' && c <= '9'; }

// -? (0 | [1-9][0-9]*) (. [0-9]+)? ([eE] [+-]? [0-9]+)?
bool ReadNumber(JsonReader& r, std::string& out) {
  // The number is kept as its own characters and not converted, so no precision is lost here.
  out.clear();
  auto take = [&]() {
    int c;
    if (!Take(r, c)) return false;
    out += static_cast<char>(c);
    if (out.size() > r.limits.numberCharacters)
      return Fail(r, "a number longer than " + std::to_string(r.limits.numberCharacters) +
                         " characters, more than this program reads");
    return true;
  };
  // Takes one digit or more; where completes the message when there is none.
  auto digits = [&](const char* where) {
    if (!IsDigit(Peek(r)))
      return Fail(r, "a number needs a digit " + std::string(where) + ", found " + Shown(Peek(r)));
    while (IsDigit(Peek(r)))
      if (!take()) return false;
    return true;
  };
  if (Peek(r) == '-' && !take()) return false;
  if (Peek(r) == '0') {
    if (!take()) return false;
    // A leading 0 must be the whole integer part: 0.5 goes on to the point, while 05 stops here.
    if (IsDigit(Peek(r))) return Fail(r, "a number may not start with 0 and another digit");
  } else if (!digits(out.empty() ? "first" : "after '-'")) {
    return false;
  }
  if (Peek(r) == '.' && !(take() && digits("after '.'"))) return false;
  if (Peek(r) == 'e' || Peek(r) == 'E') {
    if (!take()) return false;
    if ((Peek(r) == '+' || Peek(r) == '-') && !take()) return false;
    if (!digits("in the exponent")) return false;
  }
  // Catches what is stuck to a complete number, so 1.2.3 is reported as the number 1.2 going on
  // with '.', not as a missing comma.
  const int after = Peek(r);
  if (after == '.' || after == '+' || after == '-' || after == 'e' || after == 'E' ||
      (after >= 'a' && after <= 'z') || (after >= 'A' && after <= 'Z'))
    return Fail(r, "the number " + out + " goes on with " + Shown(after));
  return true;
}

bool ReadWord(JsonReader& r, const char* word) {
  for (const char* w = word; *w != '\0'; ++w) {
    if (Peek(r) != *w)
      return Fail(r, std::string("expected a value (\"") + word + "\"?), found " + Shown(Peek(r)));
    int c;
    if (!Take(r, c)) return false;
  }
  // Without this look ahead, "truex" would be read as true and the fault reported only at the next
  // token.
  const int after = Peek(r);
  if ((after >= 'a' && after <= 'z') || (after >= 'A' && after <= 'Z') || IsDigit(after))
    return Fail(r, std::string("expected a value, found ") + word + " and then " + Shown(after));
  return true;
}

// After a value, what the container around it lets come next.
void AfterValue(JsonReader& r) {
  if (r.open.empty())
    r.expect = JsonReader::RootDone;
  else
    r.expect =
        r.open.back().first == '{' ? JsonReader::CommaOrObjectEnd : JsonReader::CommaOrArrayEnd;
}

// The bracket is popped before AfterValue, which looks at the innermost open container: the one
// just closed is now a value of its parent, or the finished root.
bool Close(JsonReader& r, JsonToken& token, JsonToken::Kind kind) {
  int c;
  if (!Take(r, c)) return false;
  r.open.pop_back();
  token.kind = kind;
  AfterValue(r);
  return true;
}

// Needs at least one open bracket, and names the innermost.
std::string Unclosed(const JsonReader& r) {
  const auto& [bracket, line] = r.open.back();
  return std::string(bracket == '{' ? "the object" : "the array") + " opened on line " +
         std::to_string(line) + " is not closed";
}

bool Value(JsonReader& r, JsonToken& token) {
  const int c = Peek(r);
  if (c == '{' || c == '[') {
    // Checked before the bracket is taken, so open never holds more than depth entries.
    if (r.open.size() >= r.limits.depth)
      return Fail(r, "more than " + std::to_string(r.limits.depth) +
                         " objects and arrays inside one another, more than this program reads");
    int taken;
    if (!Take(r, taken)) return false;
    r.open.emplace_back(static_cast<char>(c), token.line);
    token.kind = c == '{' ? JsonToken::ObjectStart : JsonToken::ArrayStart;
    // Set here and not by AfterValue, because what comes next is inside the new container. The
    // First states allow an immediate closing bracket, so {} and [] are accepted.
    r.expect = c == '{' ? JsonReader::FirstKeyOrEnd : JsonReader::FirstValueOrEnd;
    return true;
  }
  bool read = false;
  if (c == '"') {
    token.kind = JsonToken::String;
    read = ReadString(r, token.text);
  } else if (c == '-' || IsDigit(c)) {
    token.kind = JsonToken::Number;
    read = ReadNumber(r, token.text);
  } else if (c == 't') {
    token.kind = JsonToken::True;
    read = ReadWord(r, "true");
  } else if (c == 'f') {
    token.kind = JsonToken::False;
    read = ReadWord(r, "false");
  } else if (c == 'n') {
    token.kind = JsonToken::Null;
    read = ReadWord(r, "null");
  } else if (c == EndOfFile) {
    // Unclosed needs an open bracket, so an empty document gets its own message.
    return Fail(r, r.open.empty() ? "the file ends before the document starts"
                                  : "the file ends where a value should be: " + Unclosed(r));
  } else {
    return Fail(r, "expected a value, found " + Shown(c));
  }
  if (read) AfterValue(r);
  return read;
}

// The ':' is consumed together with its key and makes no token, so the next call starts directly
// at the member's value.
bool KeyToken(JsonReader& r, JsonToken& token) {
  const int c = Peek(r);
  if (c != '"')
    return Fail(r, c == EndOfFile ? "the file ends where a key should be: " + Unclosed(r)
                                  : "expected a key in quotes, found " + Shown(c));
  token.kind = JsonToken::Key;
  if (!ReadString(r, token.text) || !SkipWhitespace(r)) return false;
  if (Peek(r) != ':')
    return Fail(r, "expected ':' after the key \"" + token.text + "\", found " + Shown(Peek(r)));
  int colon;
  if (!Take(r, colon)) return false;
  r.expect = JsonReader::MemberValue;
  return true;
}

// ',' then what follows it, or the closing bracket.
bool CommaOrEnd(JsonReader& r, JsonToken& token, char closing) {
  const int c = Peek(r);
  const bool object = closing == '}';
  if (c == closing) return Close(r, token, object ? JsonToken::ObjectEnd : JsonToken::ArrayEnd);
  if (c != ',')
    return Fail(r, c == EndOfFile
                       ? "the file ends: " + Unclosed(r)
                       : std::string("expected ',' or '") + closing + "' after " +
                             (object ? "a member" : "an element") + ", found " + Shown(c));
  int comma;
  if (!Take(r, comma) || !SkipWhitespace(r)) return false;
  // The caller noted the comma's line, but the key or value may start on a later one. For a
  // container this line is also kept for the message that it was not closed.
  token.line = r.line;
  // Looked for here so that [1,] is reported as a trailing comma and not as a missing value.
  if (Peek(r) == closing)
    return Fail(r, std::string("a ',' before '") + closing + "': JSON has no trailing comma");
  return object ? KeyToken(r, token) : Value(r, token);
}

}  // namespace

// The reader keeps the pointer, so the stream buffer must outlive it.
JsonReader StartJson(std::streambuf* in, const JsonLimits& limits) {
  JsonReader reader;
  reader.in = in;
  reader.limits = limits;
  return reader;
}

bool NextJsonToken(JsonReader& r, JsonToken& token) {
  // Brackets and words set no text of their own, so the previous token's must not linger.
  token.text.clear();
  // A byte-order mark is looked for only before the first byte, and ahead of any whitespace.
  if (r.bytes == 0 && r.expect == JsonReader::RootValue && !SkipByteOrderMark(r)) return false;
  if (!SkipWhitespace(r)) return false;
  token.line = r.line;
  switch (r.expect) {
    case JsonReader::RootValue:
    case JsonReader::MemberValue:
      return Value(r, token);
    case JsonReader::RootDone:
      // Only whitespace may follow the root value. The state does not change here, so later calls
      // give End again.
      if (Peek(r) != EndOfFile)
        return Fail(r, "the document has ended, yet " + Shown(Peek(r)) + " follows");
      token.kind = JsonToken::End;
      return true;
    case JsonReader::FirstKeyOrEnd:
      if (Peek(r) == '}') return Close(r, token, JsonToken::ObjectEnd);
      return KeyToken(r, token);
    case JsonReader::FirstValueOrEnd:
      if (Peek(r) == ']') return Close(r, token, JsonToken::ArrayEnd);
      return Value(r, token);
    case JsonReader::CommaOrObjectEnd:
      return CommaOrEnd(r, token, '}');
    case JsonReader::CommaOrArrayEnd:
      return CommaOrEnd(r, token, ']');
  }
  return Fail(r, "lost its place in the document");
}

// Call this right after NextJsonToken has returned first. A scalar is by then fully read. An
// opening bracket is already counted in depth, so the loop ends when that bracket is closed: after
// the '[' of [1,[2]] the open count goes 1, 2, 2, 1, 0. Skipped content is still held to the
// grammar and the limits.
bool SkipJsonValue(JsonReader& r, const JsonToken& first) {
  if (first.kind != JsonToken::ObjectStart && first.kind != JsonToken::ArrayStart) return true;
  const std::size_t depth = r.open.size();
  JsonToken token;
  while (r.open.size() >= depth)
    if (!NextJsonToken(r, token)) return false;
  return true;
}

std::string DescribeToken(const JsonToken& token) {
  switch (token.kind) {
    case JsonToken::ObjectStart:
      return "an object";
    case JsonToken::ObjectEnd:
      return "'}'";
    case JsonToken::ArrayStart:
      return "an array";
    case JsonToken::ArrayEnd:
      return "']'";
    case JsonToken::Key:
      return "the key \"" + token.text + "\"";
    case JsonToken::String:
      return "a string";
    case JsonToken::Number:
      return "the number " + token.text;
    case JsonToken::True:
      return "true";
    case JsonToken::False:
      return "false";
    case JsonToken::Null:
      return "null";
    case JsonToken::End:
      // Leaves the switch for the return at the bottom.
      break;
  }
  return "the end of the document";
}

}  // namespace procrustes::plot
