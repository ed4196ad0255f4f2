// The JSON document: shortest round-trip numbers, escaped texts, and the fields a reader relies on.
#include "library/json.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>

#include "json_reader.h"
#include "arithmetic/float_control.h"
#include "test_support.h"

namespace procrustes {
namespace {

// The definition, by brute force: the fewest significant digits whose
// correctly rounded text strtold reads back to x.
int FewestDigits(Extended x) {
  char text[64];
  // A 64-bit significand is always told apart by 21 significant digits, so the loop need go no
  // further. The 99 after it is a count no written text reaches, so a value that never reads back
  // fails the comparison.
  for (int digits = 1; digits <= 21; ++digits) {
    // The precision of %e counts the digits after the point, and one stands before it, hence
    // digits - 1.
    std::snprintf(text, sizeof text, "%.*Le", digits - 1, x);
    // Compared through HexOf, since == would take -0.0 and 0.0 for equal.
    if (test::HexOf(std::strtold(text, nullptr)) == test::HexOf(x)) return digits;
  }
  return 99;
}

// Counts from the first nonzero digit to the last, so zeros that only place the point are left
// out: "0.00001234" gives 4, "2e16" gives 1 and "100.0" gives 1. The digits of the exponent are
// not reached.
int SignificantDigits(const std::string& text) {
  std::string digits;
  for (char c : text) {
    if (c == 'e') break;
    if (c >= '0' && c <= '9') digits.push_back(c);
  }
  std::size_t first = digits.find_first_not_of('0');
  // Zero has no nonzero digit; it counts as one, as FewestDigits finds for it.
  if (first == std::string::npos) return 1;
  std::size_t last = digits.find_last_not_of('0');
  return static_cast<int>(last - first + 1);
}

TEST(ShortestDecimal, WritesTheFewestDigitsThatReadBack) {
  struct Case {
    const char* name;
    Extended x;
    const char* text;
  };
  // The cases stand on both sides of each change of form: 1.234e-5 has exponent -5 and stays
  // positional, 1.5e-6 has -6 and does not, and 2e16 is the first power of ten written with an
  // exponent. The integer has 15 digits, all before the point, so ".0" is added to keep it a real.
  const Case cases[] = {
      {"one", 1.0L, "1.0"},
      {"a tenth, not a double's", 0.1L, "0.1"},
      {"minus zero keeps its sign", -0.0L, "-0.0"},
      {"zero", 0.0L, "0.0"},
      {"an integer of many digits", 123456789012345.0L, "123456789012345.0"},
      {"positional down to 1e-5", 0.00001234L, "0.00001234"},
      {"exponent below", 1.5e-6L, "1.5e-6"},
      {"exponent above", 2e16L, "2e16"},
      {"the smallest denormal", test::ExtendedOf(0x0000, 1), "4e-4951"},
      {"a power of two", 0.5L, "0.5"},
      {"NaN", __builtin_nanl(""), "null"},
      {"infinity", __builtin_infl(), "null"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ShortestDecimal(c.x), c.text);
  }
}

TEST(ShortestDecimal, ReadsBackToEveryBitWithTheFewestDigits) {
  // A fixed seed gives the same values on every run, so a failure can be repeated.
  std::mt19937_64 random(12);
  std::vector<Extended> values;
  // Random significands over the exponents analyses meet and the ends of the
  // range; every power of two among them, where the interval is lopsided.
  for (int k = 0; k < 4000; ++k) {
    // One value in four takes an exponent field from 1 to 0x7FFE, which leaves out 0 (zeros and
    // denormals) and 0x7FFF (infinities and NaNs). The others lie in magnitude from 2^-40 to just
    // below 2^10.
    unsigned exponent = k % 4 == 0 ? static_cast<unsigned>(random() % 0x7FFE) + 1
                                   : 0x3FFF - 40 + static_cast<unsigned>(random() % 50);
    // The 80-bit format stores its leading bit; a normal exponent without it would be an encoding
    // that no decimal reads back to.
    std::uint64_t significand = random() | 0x8000000000000000ull;
    // Only the leading bit set is a power of two, where the next value below is half as far away
    // as the next above.
    if (k % 7 == 0) significand = 0x8000000000000000ull;
    unsigned sign = k % 2 == 0 ? 0x8000u : 0u;
    values.push_back(test::ExtendedOf(sign | exponent, significand));
  }
  // With exponent 0 the leading bit must be clear, and the shift clears it.
  for (int k = 0; k < 200; ++k) values.push_back(test::ExtendedOf(0, random() >> 1));  // denormals
  for (Extended x : values) {
    std::string text = ShortestDecimal(x);
    ASSERT_EQ(test::HexOf(std::strtold(text.c_str(), nullptr)), test::HexOf(x)) << text;
    // Reading back alone would pass a text of 21 digits for every value; this holds the text to
    // the least count.
    ASSERT_EQ(SignificantDigits(text), FewestDigits(x)) << text;
  }
}

// The reference's name has a quote and backslashes to be escaped, and the target has no column
// names, so that null is written for them.
AnalysisRequest SmallRequest() {
  AnalysisRequest request;
  request.reference.name = "a \"b\"\\c.csv";
  request.reference.rows = 2;
  request.reference.columns = 1;
  request.reference.columnNames = {"x"};
  request.target.name = "t.txt";
  request.arrangements = 10;
  request.seed = 7;
  return request;
}

// Apart from the probability, the figures are exact binary fractions with short decimals, so the
// tests can compare their texts. They need not agree with each other as a real analysis would,
// since the writer copies them.
AnalysisResult SmallResult() {
  AnalysisResult result;
  result.n = 2;
  result.p = 1;
  result.rotation = {-1.0L};
  result.reference = {0.5L, -0.5L};
  result.rotated = {0.25L, -0.25L};
  result.residuals = {0.25L, 0.25L};
  result.observationResiduals = {0.25L, 0.25L};
  result.r = 0.75L;
  result.rss = 0.5L;
  result.m12 = 0.4375L;
  result.probability = 0.3L;
  result.asGood = 2;
  result.arrangements = 10;
  result.seed = 7;
  result.statistics = {0.5L, 1.0L, 0.25L};
  return result;
}

TEST(ResultsJson, HoldsTheInputsAndResultsUnderTheirNames) {
  AnalysisRequest request = SmallRequest();
  AnalysisResult result = SmallResult();
  std::string text =
      ResultsJson(request, result, {"r\xC3\xA9gion\n1", "bad\xFF"}, {"no convergence"});
  test::JsonValue doc;
  // The reader returns an empty text on success; the checks below mean nothing without a parsed
  // document.
  ASSERT_EQ(test::ParseJson(text, doc), "") << text;
  EXPECT_EQ(doc["format"].text, "1");
  EXPECT_EQ(doc["program"].text, "procrustes");
  EXPECT_EQ(doc["version"].text, "1.0");
  const test::JsonValue& in = doc["inputs"];
  EXPECT_EQ(in["reference"]["file"].text, "a \"b\"\\c.csv");
  EXPECT_EQ(in["reference"]["column_names"].Texts(), std::vector<std::string>{"x"});
  EXPECT_EQ(in["target"]["column_names"].kind, test::JsonValue::Null);
  EXPECT_EQ(in["n"].text, "2");
  EXPECT_EQ(in["p"].text, "1");
  EXPECT_EQ(in["row_names"].Texts(),
            (std::vector<std::string>{"r\xC3\xA9gion\n1", "bad\xEF\xBF\xBD"}));
  // The 10 arrangements asked for are given as 9 permutations, in the inputs here and in the
  // results below.
  EXPECT_EQ(in["permutations"].text, "9");
  EXPECT_EQ(in["arrangements"].text, "10");
  EXPECT_EQ(in["seed"].text, "7");
  EXPECT_FALSE(in["distribution"].boolean);
  EXPECT_FALSE(in["rotation_only"].boolean);
  EXPECT_EQ(in["strata"].kind, test::JsonValue::Null);
  const test::JsonValue& out = doc["results"];
  EXPECT_EQ(out["rotation"].items.size(), 1u);
  EXPECT_EQ(out["standardised_reference"].items.size(), 2u);
  EXPECT_EQ(out["standardised_reference"].items[1].items[0].text, "-0.5");
  EXPECT_EQ(out["rotated_target"].Reals(), (std::vector<Extended>{0.25L, -0.25L}));
  EXPECT_EQ(out["residuals"].Reals(), (std::vector<Extended>{0.25L, 0.25L}));
  EXPECT_EQ(out["observation_residuals"].Reals(), (std::vector<Extended>{0.25L, 0.25L}));
  EXPECT_EQ(out["s"].text, "0.75");
  EXPECT_EQ(out["r"].text, "0.75");
  EXPECT_EQ(out["rss"].text, "0.5");
  EXPECT_EQ(out["m12"].text, "0.4375");
  EXPECT_EQ(out["turned"].text, "0");
  // 0.3 has no exact binary form, so the expected text comes from ShortestDecimal, which has tests
  // of its own above.
  EXPECT_EQ(out["probability"].text, ShortestDecimal(0.3L));
  EXPECT_EQ(out["as_good"].text, "2");
  EXPECT_EQ(out["permutations"].text, "9");
  EXPECT_EQ(out["arrangements"].text, "10");
  // The key itself is absent, not null, when the distribution was not asked for.
  EXPECT_FALSE(out.Has("distribution"));
  EXPECT_EQ(out["warnings"].Texts(), std::vector<std::string>{"no convergence"});
}

// Row names are user data: what is not UTF-8 becomes U+FFFD, one a byte,
// so that a strict reader takes the whole document.
TEST(ResultsJson, RowNamesThatAreNotUtf8BecomeReplacementCharacters) {
  const std::string replacement = "\xEF\xBF\xBD";
  // A rejected lead byte is replaced alone and reading resumes at the next byte, so a bad sequence
  // gives one U+FFFD a byte. For example ED A0 80 decodes to the surrogate U+D800 and is refused,
  // then A0 and 80 start no sequence: three in all.
  struct Case {
    const char* name;
    std::string row, written;
  } cases[] = {
      {"two-byte CJK and an emoji stay", "\xE6\x9D\xB1\xF0\x9F\x8C\xB2", "\xE6\x9D\xB1\xF0\x9F\x8C\xB2"},
      {"a lone continuation byte", "a\x80" "b", "a" + replacement + "b"},
      {"an overlong slash", "\xC0\xAF", replacement + replacement},
      {"an encoded surrogate", "\xED\xA0\x80", replacement + replacement + replacement},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", replacement + replacement + replacement + replacement},
      {"a sequence cut short", "x\xE6\x9D", "x" + replacement + replacement},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text = ResultsJson(SmallRequest(), SmallResult(), {c.row, "b"}, {});
    test::JsonValue doc;
    ASSERT_EQ(test::ParseJson(text, doc), "") << text;
    EXPECT_EQ(doc["inputs"]["row_names"].Texts(), (std::vector<std::string>{c.written, "b"}));
  }
}

TEST(ResultsJson, NoTestIsANullProbabilityAndTheDistributionOnlyWhenAsked) {
  struct Case {
    const char* name;
    std::int32_t permutations;
    bool distribution;
  };
  const Case cases[] = {{"no test", 0, false}, {"a test, its distribution", 3, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AnalysisRequest request = SmallRequest();
    AnalysisResult result = SmallResult();
    request.arrangements = c.permutations;
    request.distribution = c.distribution;
    // The inputs take their count from the request and the results from the result, so both are
    // set.
    result.arrangements = c.permutations;
    if (c.permutations == 0) result.probability = __builtin_nanl("");
    test::JsonValue doc;
    ASSERT_EQ(test::ParseJson(ResultsJson(request, result, {}, {}), doc), "");
    const test::JsonValue& out = doc["results"];
    EXPECT_EQ(doc["inputs"]["row_names"].kind, test::JsonValue::Null);
    // An empty list of warnings is still an array, where empty row names are null.
    EXPECT_EQ(out["warnings"].kind, test::JsonValue::Array);
    EXPECT_EQ(out["probability"].kind,
              c.permutations == 0 ? test::JsonValue::Null : test::JsonValue::Number);
    EXPECT_EQ(out["arrangements"].text, std::to_string(c.permutations));
    EXPECT_EQ(out.Has("distribution"), c.distribution);
    if (c.distribution) {
      EXPECT_EQ(out["distribution"].Reals(), (std::vector<Extended>{0.5L, 1.0L, 0.25L}));
    }
  }
}

TEST(ResultsJson, LeavesTheCallersFloatingPointStateAsItWas) {
  const std::uint16_t control = 0x0672;  // 53-bit precision, round down, traps unmasked
  std::uint16_t saved = GetFloatControl();
  SetFloatControl(control);
  std::string text = ResultsJson(SmallRequest(), SmallResult(), {}, {});
  // Read at once after the call, before the saved state is put back and before any expectation can
  // run under the altered one.
  std::uint16_t after = GetFloatControl(), flags = GetFloatFlags();
  SetFloatControl(saved);
  EXPECT_EQ(after, control);
  EXPECT_EQ(flags, 0);
  // The number must also come out right under the caller's reduced precision and downward
  // rounding.
  EXPECT_NE(text.find("\"m12\": 0.4375"), std::string::npos);
}

}  // namespace
}  // namespace procrustes
