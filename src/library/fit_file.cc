// The fit document: its writer, and a strict reader of the fields that predict needs.
#include "library/fit_file.h"

#include "library/request_options.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <utility>

#include "library/caller_float_state.h"
#include "library/json.h"
#include "library/messages.h"
#include "library/version.h"
#include "arithmetic/float_control.h"
#include "matrix/storage.h"
#include "system/platform.h"

namespace procrustes {
namespace {

std::string Row(const Extended* values, std::size_t count) {
  std::string out = "[";
  for (std::size_t j = 0; j < count; ++j) {
    if (j > 0) out += ", ";
    out += ShortestDecimal(values[j]);
  }
  return out + "]";
}

// The values lie row after row in one flat list: with 2 columns, row 2 (counted from 0) starts at
// element 4. The factors are widened before they are multiplied, so that a large matrix does not
// overflow int.
std::string Rows(const std::vector<Extended>& values, int rows, int columns, const char* indent) {
  std::string out = "[";
  for (int i = 0; i < rows; ++i) {
    out += i > 0 ? ",\n" : "\n";
    out += indent;
    out += "  ";
    out += Row(values.data() + static_cast<std::size_t>(i) * static_cast<std::size_t>(columns),
               static_cast<std::size_t>(columns));
  }
  return out + "\n" + indent + "]";
}

// An empty list has two meanings in the document: names that were not given are null, while a run
// without warnings has the list []. The flag chooses between them.
std::string Texts(const std::vector<std::string>& texts, bool noneIsNull) {
  if (texts.empty() && noneIsNull) return "null";
  std::string out = "[";
  for (std::size_t i = 0; i < texts.size(); ++i) out += (i > 0 ? ", " : "") + JsonString(texts[i]);
  return out + "]";
}

std::string Source(const Configuration& c) {
  return "{\"file\": " + JsonString(c.name) + ", \"column_names\": " + Texts(c.columnNames, true) +
         "}";
}

// --- The reader ---------------------------------------------------------------

struct Value {
  // One type serves for every kind of JSON value, and `kind` says which of the other fields mean
  // anything. A list or an object owns its contents, so the whole document is a tree under one
  // Value.
  enum Kind { Null, Boolean, Number, String, Array, Object } kind = Null;
  bool truth = false;
  // The token is kept beside the converted number because ParseFitJson compares the format and
  // reads "inputs.p" from the digits as written.
  std::string text;  // a number's token, a string's value
  Extended number = 0;
  std::vector<Value> items;
  std::vector<std::pair<std::string, Value>> members;
  // The line on which the value begins, kept so that checks made after parsing can still point
  // into the file.
  int line = 1;

  // Members keep the order of the file and the search goes from the front, so the first of two
  // equal keys wins. The pointer leads into this Value and lasts only as long as it does.
  const Value* Member(const std::string& key) const {
    for (const auto& m : members)
      if (m.first == key) return &m.second;
    return nullptr;
  }
};

const char* KindName(Value::Kind kind) {
  switch (kind) {
    case Value::Null:
      return "null";
    case Value::Boolean:
      return "true or false";
    case Value::Number:
      return "a number";
    case Value::String:
      return "a string";
    case Value::Array:
      return "a list";
    default:
      return "an object";
  }
}

// A recursive descent over the text in which `pos` only moves forward. `line` is counted in Blanks
// alone, which is enough because a raw newline inside a string is refused. Text and name are
// references, so both must outlive the parser.
struct Parser {
  const std::string& text;
  const std::string& name;
  std::size_t pos = 0;
  int line = 1;

  // Whatever was expected, a text that stops first was cut short, and says so.
  [[noreturn]] void Fail(const std::string& words) const {
    const std::string said =
        pos >= text.size() ? "the text ends before the document does (a file cut short?)" : words;
    throw Error(InvalidNumericFormat, "ReadFitFile",
                Quoted(name) + ", line " + std::to_string(line) + ": " + said +
                    "; it is not a fit document as --save-fit writes it");
  }
  void Blanks() {
    while (pos < text.size()) {
      char c = text[pos];
      if (c == '\n') ++line;
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return;
      ++pos;
    }
  }
  // Blanks are skipped even when the character is not there, so after false `pos` stands on the
  // next thing to read, or at the end of the text.
  bool Take(char c) {
    Blanks();
    if (pos < text.size() && text[pos] == c) {
      ++pos;
      return true;
    }
    return false;
  }
  void Expect(char c, const char* where) {
    if (Take(c)) return;
    if (pos >= text.size()) Fail("the text ends before the document does (a file cut short?)");
    Fail(std::string("expected '") + c + "' " + where);
  }
  // Called with the opening quote already taken; returns with `pos` just past the closing one.
  std::string StringBody() {
    std::string out;
    for (;;) {
      if (pos >= text.size()) Fail("a string is not closed");
      char c = text[pos++];
      if (c == '"') return out;
      // Without the cast, the bytes of a UTF-8 name from 0x80 up would be negative where char is
      // signed, and would be refused as control characters.
      if (static_cast<unsigned char>(c) < 0x20) Fail("a control character inside a string");
      if (c != '\\') {
        out.push_back(c);
        continue;
      }
      if (pos >= text.size()) Fail("a string is not closed");
      char e = text[pos++];
      switch (e) {
        case '"':
        case '\\':
        case '/':
          out.push_back(e);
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
          // The length is checked before the loop, so its four reads stay inside the text.
          if (pos + 4 > text.size()) Fail("a \\u escape of fewer than 4 digits");
          unsigned code = 0;
          for (int k = 0; k < 4; ++k) {
            char h = text[pos++];
            int digit = h >= '0' && h <= '9'   ? h - '0'
                        : h >= 'a' && h <= 'f' ? h - 'a' + 10
                        : h >= 'A' && h <= 'F' ? h - 'A' + 10
                                               : -1;
            if (digit < 0) Fail("a \\u escape that is not hexadecimal");
            code = code * 16 + static_cast<unsigned>(digit);
          }
          // Names only: a code point is kept as UTF-8, a lone surrogate as U+FFFD.
          if (code >= 0xD800 && code <= 0xDFFF) code = 0xFFFD;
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
          break;
        }
        default:
          Fail(std::string("an unknown escape \\") + e + " in a string");
      }
    }
  }
  bool Digits() {
    std::size_t start = pos;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') ++pos;
    return pos > start;
  }
  // Parse calls this only on a '-' or a digit, so the first read needs no check of the length.
  void Number(Value& v) {
    std::size_t start = pos;
    if (text[pos] == '-') ++pos;
    // A leading zero stands alone, as JSON demands: of "012" only the 0 is taken, and the 12 left
    // over is refused by whoever expected a comma or a bracket next.
    if (pos < text.size() && text[pos] == '0')
      ++pos;
    else if (!Digits())
      Fail("a number without digits");
    if (pos < text.size() && text[pos] == '.') {
      ++pos;
      if (!Digits()) Fail("a number with no digit after its decimal point");
    }
    if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
      ++pos;
      if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) ++pos;
      if (!Digits()) Fail("a number with no digit in its exponent");
    }
    v.kind = Value::Number;
    v.text = text.substr(start, pos - start);
    // The token's form has been checked above, so no end pointer is asked for. A number too large
    // comes back as infinity and is refused by the next line; one too small becomes zero or a tiny
    // value and is kept.
    v.number = std::strtold(v.text.c_str(), nullptr);
    if (!std::isfinite(v.number)) Fail("the number " + v.text + " is beyond the range of Extended");
  }
  // Only the letters are compared, not what follows them: "trueish" passes here as true, and its
  // "ish" then fails as text that nobody expected. A remainder shorter than the word simply
  // differs.
  bool Word(const char* word) {
    std::size_t length = std::char_traits<char>::length(word);
    if (text.compare(pos, length, word) != 0) return false;
    pos += length;
    return true;
  }
  Value Parse(int depth) {
    // The limit bounds the recursion, so a file of endless opening brackets ends in an Error and
    // not in an exhausted stack. A fit document needs little of it: the numbers of the rotation
    // lie at depth 4, under the document, the fit, the rotation and a row.
    if (depth > 32) Fail("lists and objects nested more than 32 deep");
    Blanks();
    Value v;
    // Taken after the blanks, so it is the line of the value itself and not that of the comma
    // before it.
    v.line = line;
    if (pos >= text.size()) Fail("the text ends where a value should be");
    char c = text[pos];
    if (c == '{') {
      ++pos;
      v.kind = Value::Object;
      // An empty object is settled before the loop, which then demands a key after each comma; a
      // comma before the closing brace is therefore refused. Lists work alike, as Parse finds no
      // value in ']'.
      if (Take('}')) return v;
      do {
        Blanks();
        if (!Take('"')) Fail("expected a key in quotes");
        std::string key = StringBody();
        Expect(':', "after a key");
        v.members.emplace_back(std::move(key), Parse(depth + 1));
      } while (Take(','));
      Expect('}', "to close an object");
    } else if (c == '[') {
      ++pos;
      v.kind = Value::Array;
      if (Take(']')) return v;
      do v.items.push_back(Parse(depth + 1));
      while (Take(','));
      Expect(']', "to close a list");
    } else if (c == '"') {
      ++pos;
      v.kind = Value::String;
      v.text = StringBody();
    } else if (c == '-' || (c >= '0' && c <= '9')) {
      Number(v);
    } else if (Word("true")) {
      v.kind = Value::Boolean;
      v.truth = true;
    } else if (Word("false")) {
      v.kind = Value::Boolean;
    } else if (Word("null")) {
      v.kind = Value::Null;
    } else {
      Fail(std::string("unexpected ") + (static_cast<unsigned char>(c) < 0x20 || c == 0x7F
                                             ? "control character"
                                             : Quoted(std::string(1, c))));
    }
    return v;
  }
};

// The second stage of reading: the text is already known to be JSON, and these helpers check that
// the tree has the fields and kinds a fit needs. Fail leaves out the line when there is no value
// to point at.
struct Fields {
  const std::string& name;
  [[noreturn]] void Fail(const Value* at, const std::string& words) const {
    throw Error(InvalidNumericFormat, "ReadFitFile",
                Quoted(name) + (at != nullptr ? ", line " + std::to_string(at->line) : "") + ": " +
                    words + "; it is not a fit document as --save-fit writes it");
  }
  // `key` is what is looked up, `path` only what the message shows. A missing key is reported at
  // the line of the object that lacks it, a wrong kind at the value's own line. The reference
  // returned points into the document.
  const Value& Get(const Value& object, const char* key, Value::Kind kind, const char* path) const {
    const Value* v = object.Member(key);
    if (v == nullptr) Fail(&object, std::string("no \"") + path + "\"");
    if (v->kind != kind)
      Fail(v, std::string("\"") + path + "\" is " + KindName(v->kind) + ", not " + KindName(kind));
    return *v;
  }
  // The numbers are appended to `out`, not put in place of its contents; ParseFitJson relies on
  // this to gather the rows of the rotation into one list.
  void Numbers(const Value& list, std::size_t count, const std::string& path,
               std::vector<Extended>& out) const {
    if (list.kind != Value::Array || list.items.size() != count)
      Fail(&list, "\"" + path + "\" must be a list of " + std::to_string(count) + " numbers");
    for (const Value& item : list.items) {
      if (item.kind != Value::Number)
        Fail(&item, "\"" + path + "\" holds " + KindName(item.kind) + " where a number must be");
      out.push_back(item.number);
    }
  }
};

}  // namespace

// The commas are written by hand, so a new section must end with its own. Of all this,
// ParseFitJson reads only "document", "format", "inputs.p", the reference's column names and the
// fit's scale, rotation and translation; renaming one of these needs the same change there.
std::string FitJson(const Configuration& reference, const Configuration& target,
                    const TargetFitResult& fit, const std::vector<std::string>& rowNames,
                    bool withResults) {
  CallerFloatState caller;
  const int n = fit.n, p = fit.p;
  std::string out = "{\n";
  out += "  \"format\": " + std::to_string(FitFormatVersion) + ",\n";
  out += "  \"document\": \"fit\",\n";
  out += "  \"program\": \"procrustes\",\n";
  out += std::string("  \"version\": ") + JsonString(ProgramVersion) + ",\n";
  out += "  \"inputs\": {\n";
  out += "    \"reference\": " + Source(reference) + ",\n";
  out += "    \"target\": " + Source(target) + ",\n";
  out += "    \"n\": " + std::to_string(n) + ",\n";
  out += "    \"p\": " + std::to_string(p) + ",\n";
  out += "    \"row_names\": " + Texts(rowNames, true) + ",\n";
  out += "    \"symmetric\": false,\n";
  out += std::string("    \"scaled\": ") + (fit.scaled ? "true" : "false") + "\n";
  out += "  },\n";
  out += "  \"fit\": {\n";
  out += "    \"scale\": " + ShortestDecimal(fit.scale) + ",\n";
  out += "    \"rotation\": " + Rows(fit.rotation, p, p, "    ") + ",\n";
  // The length is the vector's own, but the reader accepts exactly p numbers, so a translation of
  // any other length would make a document that cannot be read back.
  out += "    \"translation\": " + Row(fit.translation.data(), fit.translation.size()) + ",\n";
  out +=
      "    \"reference_mean\": " + Row(fit.referenceMean.data(), fit.referenceMean.size()) + ",\n";
  out += "    \"target_mean\": " + Row(fit.targetMean.data(), fit.targetMean.size()) + ",\n";
  out += "    \"singular_value_sum\": " + ShortestDecimal(fit.singularValueSum) + "\n";
  out += "  },\n";
  out += "  \"summary\": {\n";
  out += "    \"ss\": " + ShortestDecimal(fit.summary.ss) + ",\n";
  out += "    \"rmse\": " + ShortestDecimal(fit.summary.rmse) + ",\n";
  out += "    \"residual_quantiles\": " + ResidualQuantilesJson(fit.summary) + "\n";
  out += "  },\n";
  // This section grows with n as well as p, and ParseFitJson does not look at it, so a document
  // without it reads back the same.
  if (withResults) {
    out += "  \"results\": {\n";
    out += "    \"centred_reference\": " + Rows(fit.reference, n, p, "    ") + ",\n";
    out += "    \"rotated_target\": " + Rows(fit.rotated, n, p, "    ") + ",\n";
    out += "    \"residuals\": " + Row(fit.residuals.data(), fit.residuals.size()) + "\n";
    out += "  },\n";
  }
  out += "  \"warnings\": " + Texts(fit.warnings, false) + "\n";
  out += "}\n";
  return out;
}

FittedTransformation ParseFitJson(const std::string& text, const std::string& name) {
  CallerFloatState caller;
  MaskedConversion masked;
  Parser parser{text, name};
  parser.Blanks();
  // A data file given in its place (a CSV's first field is often "") reads as no document at all.
  if (parser.pos < text.size() && text[parser.pos] != '{')
    parser.Fail("the text does not begin with '{', so it is no JSON document (a data file?)");
  Value document = parser.Parse(0);
  parser.Blanks();
  // Parse stops after one complete value, so anything left but blanks, such as a second document
  // joined on, has to be caught here.
  if (parser.pos != text.size()) parser.Fail("more text after the document's end");
  Fields fields{name};
  if (document.kind != Value::Object) fields.Fail(&document, "the document is not an object");
  // The document's type is asked for before its format, so that another kind of JSON document is
  // told what it is and not that its format number is wrong.
  const Value* kind = document.Member("document");
  if (kind == nullptr || kind->kind != Value::String || kind->text != "fit")
    fields.Fail(kind,
                "no \"document\": \"fit\" (a results document of the symmetric analysis "
                "holds no transformation to apply)");
  const Value& format = fields.Get(document, "format", Value::Number, "format");
  // The tokens are compared as text, so the number must be written just as FitJson writes it: the
  // same value with a ".0" added is refused.
  if (format.text != std::to_string(FitFormatVersion))
    fields.Fail(&format, "its format is " + format.text + ", and this program reads format " +
                             std::to_string(FitFormatVersion));
  const Value& inputs = fields.Get(document, "inputs", Value::Object, "inputs");
  const Value& dimensions = fields.Get(inputs, "p", Value::Number, "inputs.p");
  char* end = nullptr;
  long p = std::strtol(dimensions.text.c_str(), &end, 10);
  const std::int64_t most = LimitOf(RequestCount::Size).high;
  // strtol stops at the first character that is not a digit, so "2.0" and "2e1" leave *end on '.'
  // and 'e' and are refused. Too many digits give LONG_MAX, which the upper bound turns away.
  if (*end != '\0' || p < 1 || p > most)
    fields.Fail(&dimensions, "\"inputs.p\" is " + dimensions.text +
                                 ", not a whole number from 1 to " + std::to_string(most));
  const Value& fit = fields.Get(document, "fit", Value::Object, "fit");
  FittedTransformation t;
  t.p = static_cast<int>(p);
  t.scale = fields.Get(fit, "scale", Value::Number, "fit.scale").number;
  const Value& rotation = fields.Get(fit, "rotation", Value::Array, "fit.rotation");
  const auto count = static_cast<std::size_t>(p);
  if (rotation.items.size() != count)
    fields.Fail(&rotation, "\"fit.rotation\" has " + std::to_string(rotation.items.size()) +
                               " rows, not the " + std::to_string(p) + " of a " +
                               std::to_string(p) + " x " + std::to_string(p) + " matrix");
  // Each row must itself hold p numbers, so t.rotation ends with p x p values, and row i, column j
  // lies at i * p + j.
  for (std::size_t i = 0; i < count; ++i)
    fields.Numbers(rotation.items[i], count, "fit.rotation row " + std::to_string(i + 1),
                   t.rotation);
  fields.Numbers(fields.Get(fit, "translation", Value::Array, "fit.translation"), count,
                 "fit.translation", t.translation);
  // Column names are an extra: when they are missing, null or of another count, the fit is still
  // accepted, only without names.
  if (const Value* reference = inputs.Member("reference");
      reference != nullptr && reference->kind == Value::Object)
    if (const Value* names = reference->Member("column_names");
        names != nullptr && names->kind == Value::Array && names->items.size() == count)
      for (const Value& item : names->items)
        if (item.kind == Value::String) t.columnNames.push_back(item.text);
  // The names are kept all or not at all, so that they cannot slip against the columns: with p =
  // 3, a list of "a", null and "c" yields two names and is cleared.
  if (t.columnNames.size() != count) t.columnNames.clear();
  return t;
}

FittedTransformation ReadFitFile(const std::string& path) {
  // A fit of thousands of dimensions holds millions of numbers; more is not a fit document.
  constexpr std::size_t MostBytes = std::size_t{1} << 30;
  int error = 0;
  int handle = PlatformOpenForReading(path.c_str(), &error);
  if (handle < 0)
    throw Error(error, "ReadFitFile",
                "cannot open the fit file " + Quoted(path) + ": " + SystemWords(error));
  std::string text;
  std::uint8_t buffer[65536];
  for (;;) {
    int got = PlatformRead(handle, buffer, static_cast<int>(sizeof buffer), &error);
    if (got < 0) {
      // The close gets a variable of its own, so that the message below still gives the reason the
      // read failed.
      int ignored = 0;
      PlatformClose(handle, &ignored);
      throw Error(error, "ReadFitFile",
                  "cannot read the fit file " + Quoted(path) + ": " + SystemWords(error));
    }
    if (got == 0) break;
    text.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(got));
    // The size is checked after each block, so the text passes the limit by at most 65536 bytes
    // before the file is given up.
    if (text.size() > MostBytes) {
      PlatformClose(handle, &error);
      throw Error(InvalidNumericFormat, "ReadFitFile",
                  Quoted(path) + " holds more than 1 GiB: it is not a fit document");
    }
  }
  // All the bytes are in memory by now, so a failure of this close is not reported.
  PlatformClose(handle, &error);
  return ParseFitJson(text, path);
}

}  // namespace procrustes
