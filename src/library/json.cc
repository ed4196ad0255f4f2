// The JSON document of an analysis: shortest round-trip decimals, escaped texts, fixed field order.
#include "library/json.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

#include "library/caller_float_state.h"
#include "library/request_options.h"
#include "library/scaled_fit.h"
#include "library/version.h"
#include "arithmetic/float_control.h"
#include "arithmetic/shortest_digits.h"
#include "threads/parallel.h"

namespace procrustes {
namespace {

// printf's "-7.924e-01" as its digits, with no trailing zero, and its exponent.
DecimalDigits DigitsOfText(const char* text) {
  DecimalDigits d;
  d.negative = text[0] == '-';
  d.count = 0;
  const char* c = text;
  for (; *c != '\0' && *c != 'e'; ++c)
    if (*c >= '0' && *c <= '9' && d.count < MostShortestDigits) d.digits[d.count++] = *c;
  d.exponent = *c == 'e' ? std::atoi(c + 1) : 0;
  while (d.count > 1 && d.digits[d.count - 1] == '0') --d.count;
  return d;
}

// Room for the widest text of a number (29: a sign, 21 digits, a point, "e-4951").
constexpr std::size_t NumberWidth = 32;

// "-0.7924", "2e16", "1.5e-12": positional from 1e-5 up to 1e16, with a decimal point
// always, so that a reader of doubles keeps it a real and its sign (-0.0). The length.
std::size_t FormDigits(const DecimalDigits& d, char* text) {
  std::size_t size = 0;
  if (d.negative) text[size++] = '-';
  const int e = d.exponent;
  if (d.count == 1 && d.digits[0] == '0') {
    text[size++] = '0';
    text[size++] = '.';
    text[size++] = '0';
  } else if (e >= -5 && e < 16) {
    if (e < 0) {
      text[size++] = '0';
      text[size++] = '.';
      for (int k = 0; k < -e - 1; ++k) text[size++] = '0';
      for (int k = 0; k < d.count; ++k) text[size++] = d.digits[k];
    } else {
      const int whole = e + 1;
      for (int k = 0; k < whole; ++k) text[size++] = k < d.count ? d.digits[k] : '0';
      text[size++] = '.';
      if (d.count <= whole) text[size++] = '0';
      for (int k = whole; k < d.count; ++k) text[size++] = d.digits[k];
    }
  } else {
    text[size++] = d.digits[0];
    if (d.count > 1) {
      text[size++] = '.';
      for (int k = 1; k < d.count; ++k) text[size++] = d.digits[k];
    }
    text[size++] = 'e';
    int magnitude = e;
    if (e < 0) {
      text[size++] = '-';
      magnitude = -e;
    }
    char reversed[8];
    int length = 0;
    do {
      reversed[length++] = static_cast<char>('0' + magnitude % 10);
      magnitude /= 10;
    } while (magnitude != 0);
    while (length > 0) text[size++] = reversed[--length];
  }
  return size;
}

// ShortestDecimal without the floating-point guards, which the document takes once.
void AppendShortestDecimal(std::string& out, Extended x) {
  char text[NumberWidth];
  DecimalDigits digits;
  if (!ShortestDigits(x, &digits)) {
    if ((BitsOf(x).signAndExponent & 0x7FFF) == 0x7FFF) {
      out += "null";
      return;
    }
    // An encoding that no arithmetic gives never reads back, at any length: all 21 digits,
    // as the C library renders it.
    char printed[64];
    std::snprintf(printed, sizeof printed, "%.*Le", MostShortestDigits - 1, x);
    digits = DigitsOfText(printed);
  }
  out.append(text, FormDigits(digits, text));
}

// The texts of a document's many numbers, formed ahead on every core in windows of at most
// 65536 numbers, each text in a slot of its own, while the writer takes them in order and
// forms, itself, any piece that no worker has claimed yet. A slot of length 0 leaves its
// number to the writer (a NaN, an infinity, an odd encoding, formed under its masking).
class NumbersAhead {
 public:
  struct Span {
    const Extended* values;
    std::size_t count;
  };
  explicit NumbersAhead(const std::vector<Span>& spans) {
    std::size_t total = 0;
    for (const Span& span : spans) {
      first.push_back(pieces.size());
      for (std::size_t i = 0; i < span.count; i += Piece)
        pieces.push_back({span.values + i, std::min(Piece, span.count - i), total + i});
      total += span.count;
    }
    helpers = total >= ManyNumbers ? UsableCores() : 1;
    // Taken here, so that a worker allocates nothing.
    // A window holds at most Window numbers, in whole pieces and at most one part piece a span.
    const std::size_t room = std::min(total, Window);
    text.reset(new char[room * NumberWidth]);
    length.reset(new std::uint8_t[room]);
    state.reset(new std::atomic<bool>[std::min(pieces.size(), Window / Piece + spans.size())]);
    if (!pieces.empty()) StartWindow(0);
  }

  void Append(std::string& out, std::size_t span, std::size_t index, const Extended& value) {
    const std::size_t piece = first[span] + index / Piece;
    if (piece >= end) {
      WaitForWorkers(group);
      StartWindow(piece);
    }
    while (!state[piece - begin].load(std::memory_order_acquire)) {
      const std::size_t claimed = next++;
      if (claimed < end)
        Form(claimed);
      else
        std::this_thread::yield();
    }
    const std::size_t slot = pieces[first[span]].slot + index - pieces[begin].slot;
    if (length[slot] != 0)
      out.append(text.get() + slot * NumberWidth, length[slot]);
    else
      AppendShortestDecimal(out, value);
  }

 private:
  static constexpr std::size_t Piece = 512, Window = 65536;
  // Enough numbers to be worth waking the workers for.
  static constexpr std::size_t ManyNumbers = 2048;
  struct PieceOf {
    const Extended* values;
    std::size_t count, slot;  // slot: the number's place among all the document's
  };

  void StartWindow(std::size_t piece) {
    begin = piece;
    end = piece + 1;
    while (end < pieces.size() && pieces[end].slot + pieces[end].count - pieces[begin].slot <= Window)
      ++end;
    for (std::size_t p = begin; p < end; ++p) state[p - begin].store(false, std::memory_order_relaxed);
    next = begin;
    if (helpers > 1)
      LaunchOnWorkers(group, helpers, [this](int) {
        for (std::size_t claimed; (claimed = next++) < end;) Form(claimed);
      });
  }

  void Form(std::size_t piece) {
    const PieceOf& p = pieces[piece];
    const std::size_t base = p.slot - pieces[begin].slot;
    for (std::size_t i = 0; i < p.count; ++i) {
      DecimalDigits digits;
      // A value that needs storage of its own is left to the writer: a worker allocates nothing.
      length[base + i] = ShortestDigits(p.values[i], &digits, false)
                             ? static_cast<std::uint8_t>(
                                   FormDigits(digits, text.get() + (base + i) * NumberWidth))
                             : 0;
    }
    state[piece - begin].store(true, std::memory_order_release);
  }

  std::vector<PieceOf> pieces;
  std::vector<std::size_t> first;  // each span's first piece
  int helpers = 1;
  std::unique_ptr<char[]> text;  // not cleared: only the slots formed are read
  std::unique_ptr<std::uint8_t[]> length;
  std::unique_ptr<std::atomic<bool>[]> state;  // each piece of the window: formed
  std::size_t begin = 0, end = 0;              // the window's pieces
  std::atomic<std::size_t> next{0};
  WorkerGroup group;  // last: its end waits for the workers, before what they use goes
};

void AppendString(std::string& out, const std::string& text) {
  out.push_back('"');
  std::size_t i = 0;
  while (i < text.size()) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    // A whole UTF-8 sequence is copied; a byte that starts none becomes U+FFFD.
    std::size_t length = c < 0x80         ? 1
                         : (c >> 5) == 6  ? 2
                         : (c >> 4) == 14 ? 3
                         : (c >> 3) == 30 ? 4
                                          : 0;
    bool valid = length > 0 && i + length <= text.size();
    std::uint32_t code = length == 1 ? c : c & (0x7Fu >> length);
    for (std::size_t k = 1; valid && k < length; ++k) {
      unsigned char next = static_cast<unsigned char>(text[i + k]);
      valid = (next & 0xC0) == 0x80;
      code = code << 6 | (next & 0x3Fu);
    }
    // Overlong forms, surrogates and code points beyond U+10FFFF are not
    // UTF-8, and a strict reader refuses the whole document for one of them.
    static const std::uint32_t Least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (valid && length > 1)
      valid = code >= Least[length] && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
    if (!valid) {
      out += "\\ufffd";
      ++i;
      continue;
    }
    if (length > 1) {
      out.append(text, i, length);
    } else if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      out += escape;
    } else {
      out.push_back(static_cast<char>(c));
    }
    i += length;
  }
  out.push_back('"');
}

// A list of texts; none is null where the list stands for names, [] for warnings.
void AppendTexts(std::string& out, const std::vector<std::string>& texts, bool noneIsNull) {
  if (texts.empty() && noneIsNull) {
    out += "null";
    return;
  }
  out.push_back('[');
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) out += ", ";
    AppendString(out, texts[i]);
  }
  out.push_back(']');
}

// The document is written in one pass, two spaces a level, a matrix one row a line.
struct Writer {
  std::string out;
  int depth = 0;
  bool first = true;

  void Indent() {
    out.push_back('\n');
    out.append(static_cast<std::size_t>(2 * depth), ' ');
  }
  void Key(const char* key) {
    if (!first) out.push_back(',');
    first = false;
    Indent();
    AppendString(out, key);
    out += ": ";
  }
  void Open(const char* key) {
    Key(key);
    out.push_back('{');
    ++depth;
    first = true;
  }
  void Close() {
    --depth;
    Indent();
    out.push_back('}');
    first = false;
  }
  void Raw(const char* key, const std::string& text) {
    Key(key);
    out += text;
  }
  void Text(const char* key, const std::string& text) {
    Key(key);
    AppendString(out, text);
  }
  void Integer(const char* key, long long value) { Raw(key, std::to_string(value)); }
  void Boolean(const char* key, bool value) { Raw(key, value ? "true" : "false"); }
  void Number(const char* key, Extended value) {
    Key(key);
    AppendShortestDecimal(out, value);
  }
  // None is null, for names; warnings are always a list.
  void Texts(const char* key, const std::vector<std::string>& texts, bool noneIsNull = true) {
    Key(key);
    AppendTexts(out, texts, noneIsNull);
  }
  // A row of values[from .. from + count), span `span` of ahead when there is one.
  void Row(const Extended* values, std::size_t from, std::size_t count, NumbersAhead* ahead,
           std::size_t span) {
    out.push_back('[');
    for (std::size_t j = from; j < from + count; ++j) {
      if (j > from) out += ", ";
      if (ahead != nullptr)
        ahead->Append(out, span, j, values[j]);
      else
        AppendShortestDecimal(out, values[j]);
    }
    out.push_back(']');
  }
  void Vector(const char* key, const std::vector<Extended>& values, NumbersAhead* ahead = nullptr,
              std::size_t span = 0) {
    Key(key);
    out.reserve(out.size() + values.size() * 26);
    Row(values.data(), 0, values.size(), ahead, span);
  }
  void Matrix(const char* key, const std::vector<Extended>& values, int rows, int columns,
              NumbersAhead* ahead = nullptr, std::size_t span = 0) {
    Key(key);
    out.push_back('[');
    ++depth;
    out.reserve(out.size() + values.size() * 26 + static_cast<std::size_t>(rows) * 8);
    for (int i = 0; i < rows; ++i) {
      if (i > 0) out.push_back(',');
      Indent();
      Row(values.data(), static_cast<std::size_t>(i) * static_cast<std::size_t>(columns),
          static_cast<std::size_t>(columns), ahead, span);
    }
    --depth;
    Indent();
    out.push_back(']');
  }
};

// {"key": value, ...} on one line.
struct Inline {
  std::string out = "{";
  void Key(const char* key) {
    if (out.size() > 1) out += ", ";
    AppendString(out, key);
    out += ": ";
  }
  void Text(const char* key, const std::string& text) {
    Key(key);
    AppendString(out, text);
  }
  void Texts(const char* key, const std::vector<std::string>& texts, bool noneIsNull) {
    Key(key);
    AppendTexts(out, texts, noneIsNull);
  }
  void Number(const char* key, Extended value) {
    Key(key);
    AppendShortestDecimal(out, value);
  }
  void Integer(const char* key, long long value) {
    Key(key);
    out += std::to_string(value);
  }
  std::string Done() { return out + "}"; }
};

// A list of one-line objects, one a line.
void Lines(Writer& w, const char* key, const std::vector<std::string>& lines) {
  w.Key(key);
  w.out.push_back('[');
  ++w.depth;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) w.out.push_back(',');
    w.Indent();
    w.out += lines[i];
  }
  --w.depth;
  w.Indent();
  w.out.push_back(']');
}

void Source(Writer& w, const char* key, const Configuration& c) {
  w.Open(key);
  w.Text("file", c.name);
  w.Texts("column_names", c.columnNames);
  w.Close();
}

// What every document opens with, up to its inputs' own fields.
void Preamble(Writer& w) {
  w.out.push_back('{');
  ++w.depth;
  w.Integer("format", JsonFormatVersion);
  w.Text("program", "procrustes");
  w.Text("version", ProgramVersion);
  w.Open("inputs");
}

// The inputs both documents have: the row names, the count asked for and the seed.
void Counts(Writer& w, const std::vector<std::string>& rowNames, std::int32_t asked,
            std::uint32_t seed) {
  w.Texts("row_names", rowNames);
  w.Integer("permutations", PermutationsOf(asked));
  w.Integer("arrangements", asked);
  w.Integer("seed", seed);
}

}  // namespace

std::string JsonString(const std::string& text) {
  std::string out;
  AppendString(out, text);
  return out;
}

std::string ResidualQuantilesJson(const FitSummary& summary) {
  static const char* const Names[5] = {"min", "q1", "median", "q3", "max"};
  Inline line;
  for (int q = 0; q < 5; ++q) line.Number(Names[q], summary.quantiles[q]);
  return line.Done();
}

std::string ShortestDecimal(Extended x) {
  CallerFloatState caller;
  MaskedConversion masked;
  std::string text;
  AppendShortestDecimal(text, x);
  return text;
}

namespace {

// The design of the test, only where it is not the free one, so earlier documents keep their bytes.
void WriteDesign(Writer& w, const PermutationDesign& d) {
  if (IsFreeDesign(d) && !d.complete) return;
  static const char* const Within[] = {"free", "series", "grid", "none"};
  static const char* const Plots[] = {"none", "free", "series"};
  w.Open("design");
  w.Text("within", Within[static_cast<int>(d.within)]);
  w.Boolean("mirror", d.mirror);
  w.Integer("grid_rows", d.gridRows);
  w.Integer("grid_columns", d.gridColumns);
  w.Texts("plots", d.plots);
  w.Text("plots_type", Plots[static_cast<int>(d.plotsType)]);
  w.Boolean("complete", d.complete);
  w.Close();
}

}  // namespace

std::string ResultsJson(const AnalysisRequest& request, const AnalysisResult& result,
                        const std::vector<std::string>& rowNames,
                        const std::vector<std::string>& warnings) {
  CallerFloatState caller;
  MaskedConversion masked;
  const int n = result.n, p = result.p;
  const std::int32_t asked = request.arrangements > 0 ? request.arrangements : 0;
  const std::int32_t ran = result.arrangements > 0 ? result.arrangements : 0;
  // Started first, so that the workers form the numbers while the inputs are written.
  std::vector<NumbersAhead::Span> spans = {{result.rotation.data(), result.rotation.size()},
                                           {result.reference.data(), result.reference.size()},
                                           {result.rotated.data(), result.rotated.size()},
                                           {result.residuals.data(), result.residuals.size()},
                                           {result.observationResiduals.data(),
                                            result.observationResiduals.size()}};
  if (request.distribution) spans.push_back({result.statistics.data(), result.statistics.size()});
  NumbersAhead ahead(spans);
  Writer w;
  Preamble(w);
  Source(w, "reference", request.reference);
  Source(w, "target", request.target);
  w.Integer("n", n);
  w.Integer("p", p);
  Counts(w, rowNames, asked, request.seed);
  w.Boolean("distribution", request.distribution);
  w.Boolean("rotation_only", request.rotationOnly);
  w.Texts("strata", request.strata);
  WriteDesign(w, request.design);
  w.Close();
  w.Open("results");
  w.Matrix("rotation", result.rotation, p, p, &ahead, 0);
  w.Matrix("standardised_reference", result.reference, n, p, &ahead, 1);
  w.Matrix("rotated_target", result.rotated, n, p, &ahead, 2);
  w.Matrix("residuals", result.residuals, n, p, &ahead, 3);
  w.Vector("observation_residuals", result.observationResiduals, &ahead, 4);
  w.Number("s", result.r);  // the same figure under its first name, for readers of earlier documents
  w.Number("r", result.r);
  w.Number("rss", result.rss);
  w.Number("m12", result.m12);
  w.Integer("turned", result.turned);
  {
    // vegan's summary of the same fit: ss is m12, the residuals those of the target scaled by r.
    const FitSummary summary = SummaryOf(result);
    w.Number("rmse", summary.rmse);
    w.Raw("residual_quantiles", ResidualQuantilesJson(summary));
  }
  w.Number("probability", result.probability);
  w.Integer("as_good", result.asGood);
  w.Integer("permutations", PermutationsOf(ran));
  w.Integer("arrangements", ran);
  w.Integer("seed", result.seed);
  if (request.distribution) w.Vector("distribution", result.statistics, &ahead, 5);
  w.Texts("warnings", warnings, false);
  w.Close();
  --w.depth;
  w.Indent();
  w.out += "}\n";
  return w.out;
}

std::string PairsJson(const std::vector<Configuration>& configurations,
                      const AnalysisRequest& options, const PairsResult& result,
                      const std::vector<std::string>& rowNames) {
  CallerFloatState caller;
  MaskedConversion masked;
  const std::int32_t asked = options.arrangements > 0 ? options.arrangements : 0;
  std::vector<std::string> names, sources, pairs;
  for (const Configuration& c : configurations) {
    names.push_back(c.name);
    Inline source;
    source.Text("file", c.name);
    source.Texts("column_names", c.columnNames, true);
    sources.push_back(source.Done());
  }
  for (const PairResult& pair : result.pairs) {
    Inline line;
    line.Text("reference", names[static_cast<std::size_t>(pair.reference)]);
    line.Text("target", names[static_cast<std::size_t>(pair.target)]);
    line.Number("m12", pair.m12);
    line.Number("r", pair.r);
    line.Number("rss", pair.rss);
    line.Number("probability", pair.probability);
    line.Integer("as_good", pair.asGood);
    line.Number("holm", pair.holm);
    line.Number("bh", pair.benjaminiHochberg);
    line.Texts("warnings", pair.warnings, false);
    pairs.push_back(line.Done());
  }
  Writer w;
  Preamble(w);
  Lines(w, "configurations", sources);
  w.Integer("n", configurations.empty() ? 0 : configurations[0].rows);
  w.Integer("p", configurations.empty() ? 0 : configurations[0].columns);
  Counts(w, rowNames, asked, options.seed);
  w.Boolean("rotation_only", options.rotationOnly);
  w.Texts("strata", options.strata);
  w.Close();
  w.Open("results");
  Lines(w, "pairs", pairs);
  w.Texts("configurations", names, false);
  w.Matrix("m12", result.m12, result.count, result.count);
  w.Close();
  --w.depth;
  w.Indent();
  w.out += "}\n";
  return w.out;
}

}  // namespace procrustes
