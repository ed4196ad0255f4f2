// Results files for the plot tests, written out by hand or by a small writer independent of the
// reader.
#pragma once

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace procrustes::plot::test {

// n = 3, p = 2, by hand: rotated = reference + (-0.1, 0.05), (-0.05, -0.1), (0.15, 0.05);
// residuals √0.0125 = 0.1118 (twice) and √0.025 = 0.1581, sum of squares 0.05.
inline std::string SmallFit() {
  // Every figure takes eight columns, so a minus sign uses up a blank and the columns stay
  // aligned. The residuals per dimension are absolute values, and m12 is the root of the sum of
  // squares: √0.05 = 0.2236.
  return " rotational matrix H: \r\n"
         "\r\n"
         "  0.8000 -0.6000\r\n"
         "  0.6000  0.8000\r\n"
         "\r\n"
         " coordinates for the reference matrix: \r\n"
         "\r\n"
         "  0.5000  0.2500\r\n"
         " -0.2500  0.5000\r\n"
         " -0.2500 -0.7500\r\n"
         "\r\n"
         " coordinates for the rotated matrix: \r\n"
         "\r\n"
         "  0.4000  0.3000\r\n"
         " -0.3000  0.4000\r\n"
         " -0.1000 -0.7000\r\n"
         "\r\n"
         " Residuals per dimension: \r\n"
         "\r\n"
         "  0.1000  0.0500\r\n"
         "  0.0500  0.1000\r\n"
         "  0.1500  0.0500\r\n"
         "\r\n"
         " Residuals for all dimensions: \r\n"
         "\r\n"
         "  0.1118\r\n"
         "  0.1118\r\n"
         "  0.1581\r\n"
         "\r\n"
         " Summary: \r\n"
         "\r\n"
         " residual sum of squares :   0.0500\r\n"
         " m12                     :   0.2236\r\n"
         " Probability of Rejection:   0.0100\r\n";
}

// n = 4, p = 1, no permutation test; a "-0.0000" as the writer prints a tiny negative.
inline std::string OneDimensionFit() {
  // The two misses of 0.1 give 0.01 + 0.01 = 0.02 and √0.02 = 0.1414. NAN is padded to the same
  // eight columns as a number.
  return " rotational matrix H: \r\n"
         "\r\n"
         "  1.0000\r\n"
         "\r\n"
         " coordinates for the reference matrix: \r\n"
         "\r\n"
         " -0.6000\r\n"
         " -0.2000\r\n"
         "  0.2000\r\n"
         "  0.6000\r\n"
         "\r\n"
         " coordinates for the rotated matrix: \r\n"
         "\r\n"
         " -0.5000\r\n"
         " -0.2000\r\n"
         "  0.1000\r\n"
         "  0.6000\r\n"
         "\r\n"
         " Residuals per dimension: \r\n"
         "\r\n"
         "  0.1000\r\n"
         " -0.0000\r\n"
         "  0.1000\r\n"
         "  0.0000\r\n"
         "\r\n"
         " Residuals for all dimensions: \r\n"
         "\r\n"
         "  0.1000\r\n"
         "  0.0000\r\n"
         "  0.1000\r\n"
         "  0.0000\r\n"
         "\r\n"
         " Summary: \r\n"
         "\r\n"
         " residual sum of squares :   0.0200\r\n"
         " m12                     :   0.1414\r\n"
         " Probability of Rejection:      NAN\r\n";
}

// The matrices are stored row by row, n * p values each, so observation i in dimension j is at i *
// p + j; residuals holds one value per observation.
struct GeneratedFit {
  std::string text;
  std::vector<double> reference, rotated, residuals;  // as written, rounded to 4 decimals
};

// A reference on a noisy spiral and a target that misses it by a varying amount; the numbers are
// rounded as they are written, so the arrays match the text exactly.
inline GeneratedFit Generated(int n, int p) {
  GeneratedFit fit;
  auto round4 = [](double v) { return std::round(v * 1e4) / 1e4; };
  auto field = [](double v) {
    char text[16];
    std::snprintf(text, sizeof text, "%8.4f", v);
    return std::string(text);
  };
  // The fixed seed makes each call with the same n and p return the same text and arrays.
  unsigned state = 12345;
  auto noise = [&state] {
    // Unsigned arithmetic wraps by definition, so the sequence does not depend on overflow
    // behaviour. The low eight bits, which repeat soonest in such a generator, are dropped, and
    // the next sixteen are scaled to -0.5 to 0.5.
    state = state * 1103515245u + 12345u;
    return static_cast<double>((state >> 8) & 0xffff) / 65535.0 - 0.5;
  };
  std::string h, ref, rot, per, all;
  for (int i = 0; i < p; ++i) {
    for (int j = 0; j < p; ++j) h += field(i == j ? 1.0 : 0.0);
    h += "\r\n";
  }
  double sumOfSquares = 0;
  for (int i = 0; i < n; ++i) {
    // The product 0.6 * i is a double before the division by n, so no integer division cuts the
    // radius to steps.
    const double angle = 0.05 * i, radius = 0.2 + 0.6 * i / n;
    std::string refRow, rotRow, perRow;
    double squares = 0;
    for (int j = 0; j < p; ++j) {
      // Only columns from the third on draw noise here, one draw before that of the target value,
      // so the order of these two statements fixes the numbers.
      const double a = round4(j == 0   ? radius * std::cos(angle)
                              : j == 1 ? radius * std::sin(angle)
                                       : 0.3 * noise());
      // Rows 0, 7, 14 and so on miss by four times as much: up to 0.16 per coordinate instead of
      // 0.04, before rounding.
      const double b = round4(a + 0.08 * noise() * (1 + (i % 7 == 0 ? 3 : 0)));
      fit.reference.push_back(a);
      fit.rotated.push_back(b);
      refRow += field(a);
      rotRow += field(b);
      perRow += field(std::fabs(a - b));
      // The squares use the rounded coordinates, so the residuals can be recomputed from the
      // written ones.
      squares += (a - b) * (a - b);
    }
    sumOfSquares += squares;
    // Only the stored residual is rounded; the total above adds the unrounded squares, so rounding
    // errors do not pile up over n rows.
    fit.residuals.push_back(round4(std::sqrt(squares)));
    ref += refRow + "\r\n";
    rot += rotRow + "\r\n";
    per += perRow + "\r\n";
    all += field(fit.residuals.back()) + "\r\n";
  }
  fit.text = " rotational matrix H: \r\n\r\n" + h +
             "\r\n coordinates for the reference matrix: \r\n\r\n" + ref +
             "\r\n coordinates for the rotated matrix: \r\n\r\n" + rot +
             "\r\n Residuals per dimension: \r\n\r\n" + per +
             "\r\n Residuals for all dimensions: \r\n\r\n" + all + "\r\n Summary: \r\n\r\n" +
             " residual sum of squares : " + field(sumOfSquares) +
             "\r\n m12                     : " + field(std::sqrt(sumOfSquares)) +
             "\r\n Probability of Rejection: " + field(0.001) + "\r\n";
  return fit;
}

// The lines of a fixture without their CR LF, and back.
inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0, end;
  // Empty lines are kept as empty strings, but text after the last CR LF is dropped: "a\r\n\r\nb"
  // gives "a" and "".
  while ((end = text.find("\r\n", start)) != std::string::npos) {
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}
inline std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  // Every line gets a CR LF, the last one too, so Joined(Lines(text)) restores a text that ends in
  // CR LF.
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

}  // namespace procrustes::plot::test
