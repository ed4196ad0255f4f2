// The JSON's number text, exact digit generation, against its model: the C library's
// correctly rounded printf at each digit count and strtold reading it back.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "arithmetic/float_control.h"
#include "library/json.h"
#include "json_reader.h"
#include "test_support.h"
#include "threads/parallel.h"

namespace procrustes {
namespace {

// --- The model, the loop the formatter replaced: printf's correctly rounded text at a digit
// count, strtold to see whether it reads back, and the JSON form made from printf's text.

std::string ModelForm(const char* text) {
  bool negative = text[0] == '-';
  std::string digits;
  const char* c = text;
  for (; *c != '\0' && *c != 'e'; ++c)
    if (*c >= '0' && *c <= '9') digits.push_back(*c);
  int exponent = *c == 'e' ? std::atoi(c + 1) : 0;
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  std::string out = negative ? "-" : "";
  if (digits == "0") return out.append("0.0");
  if (exponent >= -5 && exponent < 16) {
    if (exponent < 0)
      return out.append("0.").append(static_cast<std::size_t>(-exponent - 1), '0').append(digits);
    std::size_t whole = static_cast<std::size_t>(exponent) + 1;
    if (digits.size() <= whole)
      return out.append(digits).append(whole - digits.size(), '0').append(".0");
    return out.append(digits, 0, whole).append(".").append(digits, whole);
  }
  out.append(digits, 0, 1);
  if (digits.size() > 1) out.append(".").append(digits, 1);
  return out.append("e").append(std::to_string(exponent));
}

bool SameBits(Extended a, Extended b) {
  ExtendedBits x = BitsOf(a), y = BitsOf(b);
  return x.significand == y.significand && x.signAndExponent == y.signAndExponent;
}

bool ModelRoundTrips(Extended x, int digits, char* text, std::size_t size) {
  std::snprintf(text, size, "%.*Le", digits - 1, x);
  return SameBits(std::strtold(text, nullptr), x);
}

// The shortest count: a scan at a power of two, where the interval is lopsided, and a
// bisection elsewhere (21 digits always tell values apart).
std::string ModelShortestDecimal(Extended x) {
  MaskedConversion masked;
  ExtendedBits bits = BitsOf(x);
  if ((bits.signAndExponent & 0x7FFF) == 0x7FFF) return "null";
  char text[64];
  int digits = 21;
  if (bits.significand == 0x8000000000000000ULL) {
    for (digits = 1; digits < 21 && !ModelRoundTrips(x, digits, text, sizeof text); ++digits) {
    }
  } else {
    int low = 1, high = 21;
    while (low < high) {
      int middle = (low + high) / 2;
      if (ModelRoundTrips(x, middle, text, sizeof text))
        high = middle;
      else
        low = middle + 1;
    }
    digits = high;
  }
  std::snprintf(text, sizeof text, "%.*Le", digits - 1, x);
  return ModelForm(text);
}

// --- Values.

Extended Bits(unsigned signAndExponent, std::uint64_t significand) {
  return test::ExtendedOf(static_cast<std::uint16_t>(signAndExponent), significand);
}

constexpr std::uint64_t IntegerBit = 0x8000000000000000ull;

// Each exponent's power of two, its neighbours and a random significand; the ends of the
// range, denormals, Real48 values (40 bits), short decimals and exact ties of printf.
std::vector<Extended> EdgeValues() {
  std::mt19937_64 random(5);
  std::vector<Extended> v;
  for (unsigned e = 1; e < 0x7FFF; ++e) {
    v.push_back(Bits(e, IntegerBit));
    v.push_back(Bits(e, IntegerBit + 1));
    v.push_back(Bits(e | 0x8000u, ~0ull));
    v.push_back(Bits(e, random() | IntegerBit));
  }
  for (std::uint64_t m : {1ull, 2ull, 3ull, 5ull, 10ull, 0x7FFFFFFFFFFFFFFFull, 0x4000000000000000ull})
    v.push_back(Bits(0, m));
  for (int k = 0; k < 2000; ++k) v.push_back(Bits(0, random() >> (1 + random() % 63)));
  v.push_back(Bits(0x7FFE, ~0ull));  // the largest
  v.push_back(Bits(1, IntegerBit));  // the least normal
  v.push_back(0.0L);
  v.push_back(-0.0L);
  // Real48: 40 significant bits, exponents within its range.
  for (int k = 0; k < 20000; ++k) {
    unsigned e = 0x3FFF - 127 + static_cast<unsigned>(random() % 255);
    v.push_back(Bits(e | (k % 2 ? 0x8000u : 0u), (random() | IntegerBit) & ~0xFFFFFFull));
  }
  // Decimals of few digits, through strtold, at every decimal exponent, and halves and
  // quarters of integers, which are ties of some digit count.
  char text[64];
  for (int e = -4951; e <= 4932; ++e) {
    std::snprintf(text, sizeof text, "%lluE%d",
                  static_cast<unsigned long long>(1 + random() % 999), e);
    v.push_back(std::strtold(text, nullptr));
  }
  for (int k = 0; k < 20000; ++k) {
    const auto whole = static_cast<long double>(random() % 100000000000ull);
    v.push_back(whole + 0.5L);
    v.push_back(whole / 1024.0L + 0.25L);
  }
  for (long double p = 1.0L; p < 1e22L; p *= 10.0L) {
    v.push_back(p);
    v.push_back(p - 0.5L);
    v.push_back(9.5L * p);
  }
  return v;
}

// Random significands: kind 0 over the whole range, 1 the exponents figures have (2^-70 to
// 2^70), 2 denormals.
std::vector<Extended> RandomValues(std::size_t count, unsigned seed, int kind) {
  std::mt19937_64 random(seed);
  std::vector<Extended> v;
  v.reserve(count);
  for (std::size_t k = 0; k < count; ++k) {
    unsigned sign = (random() & 1) != 0 ? 0x8000u : 0u;
    if (kind == 2) {
      v.push_back(Bits(sign, random() >> (1 + random() % 63)));
      continue;
    }
    unsigned e = kind == 0 ? 1 + static_cast<unsigned>(random() % 0x7FFE)
                           : 0x3FFF - 70 + static_cast<unsigned>(random() % 141);
    v.push_back(Bits(sign | e, random() | IntegerBit));
  }
  return v;
}

// The values on several threads at once; the texts that differ from the model, at most ten.
std::vector<std::string> Mismatches(const std::vector<Extended>& values) {
  const unsigned threads = 6;
  std::vector<std::vector<std::string>> found(threads);
  std::vector<std::thread> workers;
  for (unsigned t = 0; t < threads; ++t)
    workers.emplace_back([&, t] {
      for (std::size_t i = t; i < values.size() && found[t].size() < 10; i += threads) {
        const std::string ours = ShortestDecimal(values[i]), model = ModelShortestDecimal(values[i]);
        if (ours != model)
          found[t].push_back(test::HexOf(values[i]) + ": " + ours + " where the model gives " + model);
      }
    });
  for (std::thread& w : workers) w.join();
  std::vector<std::string> all;
  for (auto& f : found) all.insert(all.end(), f.begin(), f.end());
  return all;
}

TEST(ShortestDecimalModel, EdgeValuesGiveTheModelsText) {
  for (const std::string& m : Mismatches(EdgeValues())) ADD_FAILURE() << m;
}

TEST(ShortestDecimalModel, RandomValuesGiveTheModelsText) {
  struct Case {
    const char* name;
    std::size_t count;
    int kind;
  };
  const Case cases[] = {
      {"the exponents of figures", 2000000, 1},
      {"every exponent", 300000, 0},
      {"denormals", 100000, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::string& m : Mismatches(RandomValues(c.count, 40 + static_cast<unsigned>(c.kind), c.kind)))
      ADD_FAILURE() << m;
  }
}

// Encodings no arithmetic gives (an integer bit against the exponent) keep the C library's
// 21 digits, and a NaN or an infinity of any payload is null.
TEST(ShortestDecimalModel, OtherEncodingsGiveTheModelsText) {
  const Extended values[] = {
      Bits(0, IntegerBit | 12345),        // pseudo-denormal
      Bits(0x3FFF, 0x4000000000000000ull),  // unnormal
      Bits(0x3FFF, 0),                      // pseudo-zero
      Bits(0x7FFF, 0),                      // pseudo-infinity
      Bits(0xFFFF, IntegerBit | 1),         // a NaN
      Bits(0x7FFF, IntegerBit),             // infinity
  };
  for (Extended x : values) EXPECT_EQ(ShortestDecimal(x), ModelShortestDecimal(x)) << test::HexOf(x);
}

// A document's many numbers have their texts formed on every core ahead of
// the writing: each number, a NaN, an infinity and an odd encoding among them, is still the
// model's text, in its place, and the document is the same on one core.
TEST(ShortestDecimalModel, ADocumentsManyNumbersAreTheModelsTexts) {
  const int n = 1500, p = 2;
  AnalysisResult result;
  result.n = n;
  result.p = p;
  std::vector<Extended> values = RandomValues(static_cast<std::size_t>(n) * p, 77, 1);
  values[5] = __builtin_nanl("");
  values[700] = -__builtin_infl();
  values[2999] = Bits(0x3FFF, 0x4000000000000000ull);
  values[1234] = RandomValues(1, 78, 2)[0];
  result.rotation = {1.0L, 0.0L, 0.0L, 1.0L};
  result.reference = values;
  result.rotated = RandomValues(values.size(), 79, 0);
  result.residuals = values;
  result.observationResiduals = RandomValues(static_cast<std::size_t>(n), 80, 1);
  result.statistics = RandomValues(70000, 81, 1);  // past a window of numbers formed ahead
  AnalysisRequest request;
  request.reference.rows = request.target.rows = n;
  request.reference.columns = request.target.columns = p;
  request.arrangements = 70000;
  request.distribution = true;
  const std::string text = ResultsJson(request, result, {}, {});
  test::JsonValue doc;
  ASSERT_EQ(test::ParseJson(text, doc), "");
  const test::JsonValue& results = doc["results"];
  struct Case {
    const char* name;
    const std::vector<Extended>& values;
  };
  const Case cases[] = {{"standardised_reference", result.reference},
                        {"rotated_target", result.rotated},
                        {"observation_residuals", result.observationResiduals},
                        {"distribution", result.statistics}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> texts;
    const test::JsonValue& field = results[c.name];
    for (const test::JsonValue& item : field.items) {
      if (item.kind == test::JsonValue::Array)
        for (const test::JsonValue& v : item.items) texts.push_back(v.kind == test::JsonValue::Null ? "null" : v.text);
      else
        texts.push_back(item.kind == test::JsonValue::Null ? "null" : item.text);
    }
    ASSERT_EQ(texts.size(), c.values.size());
    for (std::size_t i = 0; i < texts.size(); ++i)
      ASSERT_EQ(texts[i], ModelShortestDecimal(c.values[i])) << i;
  }
  ThreadCapScope one(1);
  EXPECT_EQ(ResultsJson(request, result, {}, {}), text);
}

}  // namespace
}  // namespace procrustes
