// The test JSON reader: recursive descent over RFC 8259, \u escapes to UTF-8.
#include "json_reader.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace procrustes::test {
namespace {

// Turns a JSON text into a tree of JsonValue nodes and gives tests typed access to it. ParseJson
// runs a Parser over the text; Value picks the kind from the first byte and calls itself for array
// items and object members, with one shared position moving forward. A step that fails records a
// message and returns false, which its callers pass straight up, so parsing ends at the first
// error. Numbers stay text until Real converts them, so tests can compare digits as written.
struct Parser {
  const std::string& s;
  std::size_t pos = 0;
  std::string problem;

  // Returns false so that a caller can report and give up in one statement; an earlier message is
  // kept.
  bool Fail(const std::string& what) {
    if (problem.empty()) problem = what + " at byte " + std::to_string(pos);
    return false;
  }
  void SkipSpace() {
    while (pos < s.size() && (s[pos] == ' ' || s[pos] == '\n' || s[pos] == '\r' || s[pos] == '\t'))
      ++pos;
  }
  // compare stops at the end of the text, so a cut word such as "tru" is a mismatch, not a read
  // beyond the end.
  bool Literal(const char* word) {
    std::string w = word;
    if (s.compare(pos, w.size(), w) != 0) return Fail("expected " + w);
    pos += w.size();
    return true;
  }
  // The lead byte tells the length and the others carry six bits: 0xE9 becomes 0xC3 0xA9.
  static void PutUtf8(std::string& out, unsigned code) {
    if (code < 0x80) {
      out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (code >> 6)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xE0 | (code >> 12)));
      out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
  }
  // Starts on the opening quote, appends to out without clearing it, and leaves pos just after the
  // closing quote.
  bool String(std::string& out) {
    if (pos >= s.size() || s[pos] != '"') return Fail("expected a string");
    ++pos;
    while (pos < s.size() && s[pos] != '"') {
      unsigned char c = static_cast<unsigned char>(s[pos]);
      if (c < 0x20) return Fail("a control byte in a string");
      if (c != '\\') {
        out.push_back(static_cast<char>(c));
        ++pos;
        continue;
      }
      if (++pos >= s.size()) return Fail("an escape at the end");
      // The escaped character is consumed here, so the loop condition does not take an escaped
      // quote for the closing one.
      char e = s[pos++];
      switch (e) {
        case '"':
          out.push_back('"');
          break;
        case '\\':
          out.push_back('\\');
          break;
        case '/':
          out.push_back('/');
          break;
        case 'b':
          out.push_back('\b');
          break;
        case 'f':
          out.push_back('\f');
          break;
        case 'n':
          out.push_back('\n');
          break;
        case 'r':
          out.push_back('\r');
          break;
        case 't':
          out.push_back('\t');
          break;
        case 'u': {
          if (pos + 4 > s.size()) return Fail("a short \\u escape");
          unsigned code =
              static_cast<unsigned>(std::strtoul(s.substr(pos, 4).c_str(), nullptr, 16));
          pos += 4;
          PutUtf8(out, code);
          break;
        }
        default:
          return Fail("an unknown escape");
      }
    }
    if (pos >= s.size()) return Fail("an unclosed string");
    ++pos;
    return true;
  }
  bool Digits() {
    std::size_t start = pos;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') ++pos;
    return pos > start || Fail("expected digits");
  }
  // Reads s[pos] unchecked at first: Value has already made sure that a byte is there.
  bool Number(std::string& out) {
    std::size_t start = pos;
    if (s[pos] == '-') ++pos;
    // A leading 0 ends the integer part: in "01" the 1 is left over, and the caller refuses it.
    if (pos < s.size() && s[pos] == '0') {
      ++pos;
    } else if (!Digits()) {
      return false;
    }
    if (pos < s.size() && s[pos] == '.') {
      ++pos;
      if (!Digits()) return false;
    }
    if (pos < s.size() && (s[pos] == 'e' || s[pos] == 'E')) {
      ++pos;
      if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) ++pos;
      if (!Digits()) return false;
    }
    out = s.substr(start, pos - start);
    return true;
  }
  // Expects a fresh v, since members, items and text are appended to.
  bool Value(JsonValue& v) {
    SkipSpace();
    if (pos >= s.size()) return Fail("expected a value");
    char c = s[pos];
    if (c == '{') {
      v.kind = JsonValue::Object;
      ++pos;
      SkipSpace();
      // The empty object is accepted only here; after a comma the loop demands another key, so
      // {"a":1,} fails.
      if (pos < s.size() && s[pos] == '}') return ++pos, true;
      for (;;) {
        SkipSpace();
        std::pair<std::string, JsonValue> member;
        if (!String(member.first)) return false;
        SkipSpace();
        if (pos >= s.size() || s[pos] != ':') return Fail("expected :");
        ++pos;
        if (!Value(member.second)) return false;
        v.members.push_back(std::move(member));
        SkipSpace();
        if (pos < s.size() && s[pos] == ',') {
          ++pos;
          continue;
        }
        if (pos < s.size() && s[pos] == '}') return ++pos, true;
        return Fail("expected , or }");
      }
    }
    if (c == '[') {
      v.kind = JsonValue::Array;
      ++pos;
      SkipSpace();
      if (pos < s.size() && s[pos] == ']') return ++pos, true;
      for (;;) {
        // The item is parsed in place; deeper calls grow only its own vectors, so the reference
        // from back() stays valid.
        v.items.emplace_back();
        if (!Value(v.items.back())) return false;
        SkipSpace();
        if (pos < s.size() && s[pos] == ',') {
          ++pos;
          continue;
        }
        if (pos < s.size() && s[pos] == ']') return ++pos, true;
        return Fail("expected , or ]");
      }
    }
    if (c == '"') {
      v.kind = JsonValue::String;
      return String(v.text);
    }
    if (c == 't' || c == 'f') {
      v.kind = JsonValue::Boolean;
      v.boolean = c == 't';
      return Literal(c == 't' ? "true" : "false");
    }
    if (c == 'n') {
      v.kind = JsonValue::Null;
      return Literal("null");
    }
    v.kind = JsonValue::Number;
    return Number(v.text);
  }
};

// Lives as long as the program, so operator[] can return a reference to it for an absent key.
const JsonValue NullValue;

}  // namespace

bool JsonValue::Has(const std::string& key) const {
  for (const auto& member : members)
    if (member.first == key) return true;
  return false;
}

const JsonValue& JsonValue::operator[](const std::string& key) const {
  // With duplicate keys the first one written wins.
  for (const auto& member : members)
    if (member.first == key) return member.second;
  ADD_FAILURE() << "no member \"" << key << "\"";
  return NullValue;
}

Extended JsonValue::Real() const {
  if (kind == Null) return __builtin_nanl("");
  EXPECT_EQ(kind, Number) << text;
  return std::strtold(text.c_str(), nullptr);
}

std::vector<Extended> JsonValue::Reals() const {
  std::vector<Extended> values;
  for (const JsonValue& item : items) {
    // One level of nesting is flattened: [[1,2],[3,4]] gives 1, 2, 3, 4.
    if (item.kind == Array) {
      for (const JsonValue& inner : item.items) values.push_back(inner.Real());
    } else {
      values.push_back(item.Real());
    }
  }
  return values;
}

std::vector<std::string> JsonValue::Texts() const {
  std::vector<std::string> texts;
  for (const JsonValue& item : items) texts.push_back(item.text);
  return texts;
}

std::string ParseJson(const std::string& text, JsonValue& value) {
  Parser parser{text, 0, ""};
  if (!parser.Value(value)) return parser.problem;
  parser.SkipSpace();
  // Value stops after one value, so "1 2" is reported at byte 2.
  if (parser.pos != text.size())
    return "text after the document at byte " + std::to_string(parser.pos);
  return "";
}

}  // namespace procrustes::test
