// Fits of any size for the plot tests, written here in the layouts of the command line's JSON
// document and of the results file, independent of the readers.
#pragma once

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace procrustes::plot::test {

// n observations in p dimensions, row-major: a reference on a noisy spiral, a target off it by an
// amount that varies, every seventh observation four times as far.
struct LargeFit {
  int n = 0, p = 0;
  std::vector<double> reference, rotated, residuals;
};

inline LargeFit MakeLargeFit(int n, int p, double scale = 1) {
  LargeFit fit{n, p, {}, {}, {}};
  std::uint64_t state = 88172645463325252u;
  auto noise = [&state] {
    state ^= state << 13, state ^= state >> 7, state ^= state << 17;
    return static_cast<double>(state >> 11) / 9007199254740992.0 - 0.5;
  };
  // Values of 7 decimals of the scale, so that their texts are short; a scale of a power of ten
  // makes them short decimals.
  const double grid = 1e7 / scale;
  auto onGrid = [grid](double v) { return std::round(v * grid) / grid; };
  fit.reference.reserve(static_cast<std::size_t>(n) * static_cast<std::size_t>(p));
  fit.rotated.reserve(fit.reference.capacity());
  fit.residuals.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    const double angle = 0.05 * i, radius = 0.2 + 0.6 * i / n;
    double squares = 0;
    for (int j = 0; j < p; ++j) {
      const double a = onGrid(scale * (j == 0   ? radius * std::cos(angle) + 0.1 * noise()
                                       : j == 1 ? radius * std::sin(angle) + 0.1 * noise()
                                                : 0.3 * noise()));
      const double b = onGrid(a + scale * 0.08 * noise() * (i % 7 == 0 ? 4 : 1));
      fit.reference.push_back(a);
      fit.rotated.push_back(b);
      squares += (a - b) * (a - b);
    }
    fit.residuals.push_back(std::sqrt(squares));
  }
  return fit;
}

// The summary figures both writers give: the reader and the picture take them as written, and a
// fit not standardised to a sum of squares of 1 has none that a results file could hold.
constexpr double SummaryRss = 0.25;

// The shortest decimal that reads back as v, with a point as the writer always gives one.
inline std::string Decimal(double v) {
  char text[32];
  const std::to_chars_result end = std::to_chars(text, text + sizeof text, v);
  std::string decimal(text, end.ptr);
  if (decimal.find_first_of(".e") == std::string::npos) decimal += ".0";
  return decimal;
}

// The command line's JSON document of the fit (two blanks a level, a matrix one row a line), with
// the statistics of a test when given (the observed one first).
inline std::string JsonOf(const LargeFit& fit, const std::vector<double>& statistics = {}) {
  const std::size_t n = static_cast<std::size_t>(fit.n), p = static_cast<std::size_t>(fit.p);
  std::string out;
  out.reserve(n * p * 3 * 26 + n * 24 + 4096);
  auto matrix = [&](const char* key, const std::vector<double>& values, std::size_t rows) {
    out += std::string("    \"") + key + "\": [";
    for (std::size_t i = 0; i < rows; ++i) {
      out += i > 0 ? ",\n      [" : "\n      [";
      for (std::size_t j = 0; j < p; ++j) {
        if (j > 0) out += ", ";
        out += Decimal(values[i * p + j]);
      }
      out += "]";
    }
    out += "\n    ],\n";
  };
  std::vector<double> rotation(p * p, 0.0), residuals(n * p);
  for (std::size_t j = 0; j < p; ++j) rotation[j * p + j] = 1.0;
  for (std::size_t k = 0; k < n * p; ++k)
    residuals[k] = std::fabs(fit.reference[k] - fit.rotated[k]);
  const std::size_t arrangements = statistics.size();
  std::size_t asGood = 0;
  for (std::size_t k = 1; k < arrangements; ++k) asGood += statistics[k] <= statistics[0];
  const std::string tested = std::to_string(arrangements);
  out += "{\n  \"format\": 1,\n  \"program\": \"procrustes\",\n  \"version\": \"1.0\",\n";
  out +=
      "  \"inputs\": {\n    \"reference\": {\n      \"file\": \"x.csv\",\n"
      "      \"column_names\": null\n    },\n    \"target\": {\n      \"file\": \"y.csv\",\n"
      "      \"column_names\": null\n    },\n";
  out += "    \"n\": " + std::to_string(n) + ",\n    \"p\": " + std::to_string(p) + ",\n";
  out += "    \"row_names\": null,\n    \"permutations\": " +
         std::to_string(arrangements > 0 ? arrangements - 1 : 0) +
         ",\n    \"arrangements\": " + tested +
         ",\n    \"seed\": 0,\n    \"distribution\": " + (statistics.empty() ? "false" : "true") +
         ",\n    \"rotation_only\": false,\n    \"strata\": null\n  },\n  \"results\": {\n";
  matrix("rotation", rotation, p);
  matrix("standardised_reference", fit.reference, n);
  matrix("rotated_target", fit.rotated, n);
  matrix("residuals", residuals, n);
  out += "    \"observation_residuals\": [";
  for (std::size_t i = 0; i < n; ++i) out += (i > 0 ? ", " : "") + Decimal(fit.residuals[i]);
  out += "],\n";
  const double probability =
      (1.0 + static_cast<double>(asGood)) / static_cast<double>(arrangements);
  out += "    \"s\": 0.9,\n    \"r\": 0.9,\n    \"rss\": " + Decimal(SummaryRss) +
         ",\n    \"m12\": " + Decimal(SummaryRss / 2) +
         ",\n    \"turned\": 0,\n    \"probability\": " +
         (statistics.empty() ? "null" : Decimal(probability)) +
         ",\n    \"as_good\": " + std::to_string(asGood) +
         ",\n    \"permutations\": " + std::to_string(arrangements > 0 ? arrangements - 1 : 0) +
         ",\n    \"arrangements\": " + tested + ",\n    \"seed\": 0,\n";
  if (!statistics.empty()) {
    out += "    \"distribution\": [";
    for (std::size_t k = 0; k < arrangements; ++k)
      out += (k > 0 ? ", " : "") + Decimal(statistics[k]);
    out += "],\n";
  }
  out += "    \"warnings\": []\n  }\n}\n";
  return out;
}

// The results file of the fit: 8-character fields of 4 decimals, CR LF. The values it holds, as
// rounded, go into `written` (residuals recomputed from nothing: the residual column is the
// rounded distance, as the program writes it).
inline std::string ResultsTextOf(const LargeFit& fit, LargeFit* written = nullptr) {
  const std::size_t n = static_cast<std::size_t>(fit.n), p = static_cast<std::size_t>(fit.p);
  auto round4 = [](double v) { return std::round(v * 1e4) / 1e4; };
  auto field = [](double v) {
    char text[16];
    std::snprintf(text, sizeof text, "%8.4f", v);
    return std::string(text);
  };
  if (written != nullptr) *written = LargeFit{fit.n, fit.p, {}, {}, {}};
  std::string h, ref, rot, per, all;
  for (std::size_t i = 0; i < p; ++i) {
    for (std::size_t j = 0; j < p; ++j) h += field(i == j ? 1.0 : 0.0);
    h += "\r\n";
  }
  for (std::size_t i = 0; i < n; ++i) {
    double squares = 0;
    for (std::size_t j = 0; j < p; ++j) {
      const double a = round4(fit.reference[i * p + j]), b = round4(fit.rotated[i * p + j]);
      ref += field(a), rot += field(b), per += field(std::fabs(a - b));
      squares += (a - b) * (a - b);
      if (written != nullptr) written->reference.push_back(a), written->rotated.push_back(b);
    }
    ref += "\r\n", rot += "\r\n", per += "\r\n";
    const double e = round4(std::sqrt(squares));
    all += field(e) + "\r\n";
    if (written != nullptr) written->residuals.push_back(e);
  }
  return " rotational matrix H: \r\n\r\n" + h +
         "\r\n coordinates for the reference matrix: \r\n\r\n" + ref +
         "\r\n coordinates for the rotated matrix: \r\n\r\n" + rot +
         "\r\n Residuals per dimension: \r\n\r\n" + per +
         "\r\n Residuals for all dimensions: \r\n\r\n" + all + "\r\n Summary: \r\n\r\n" +
         " residual sum of squares : " + field(SummaryRss) +
         "\r\n m12                     : " + field(SummaryRss / 2) +
         "\r\n Probability of Rejection: " + field(0.001) + "\r\n";
}

}  // namespace procrustes::plot::test
