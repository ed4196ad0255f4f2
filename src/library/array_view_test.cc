// A caller's array read where it lies: every layout gives the bits of the same values copied in.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "library/procrustes.h"
#include "library/request_options.h"
#include "test_support.h"

namespace procrustes {
namespace {

// N and P differ, so exchanged row and column strides cannot go unnoticed.
constexpr int N = 23, P = 3;

// Values with bits a double cannot hold (thirds, sevenths), and their doubles.
Extended ExtendedValue(int i, int j, int which) {
  // With i = 1, j = 2 and which = 0 this is 13/3 + 2/7. The last term is added for the target
  // alone, so the two configurations differ by more than the shift inside the remainder.
  return static_cast<Extended>((i * 7 + j * 3 + which * 5) % 17) / 3.0L +
         static_cast<Extended>(i * j) / 7.0L + (which == 0 ? 0.0L : static_cast<Extended>(i % 4));
}
double DoubleValue(int i, int j, int which) { return static_cast<double>(ExtendedValue(i, j, which)); }

// Builds the expected side: plain values, row by row, with no view. With doubles set, each value
// is rounded to double and widened again; widening is exact, so it equals what a view of the
// stored doubles must deliver.
Configuration Copied(int which, bool doubles) {
  Configuration c;
  c.rows = N;
  c.columns = P;
  for (int i = 0; i < N; ++i)
    for (int j = 0; j < P; ++j)
      c.values.push_back(doubles ? static_cast<Extended>(DoubleValue(i, j, which))
                                 : ExtendedValue(i, j, which));
  return c;
}

std::string Bits(const std::vector<Extended>& values) {
  std::string out;
  for (Extended x : values) out += test::HexOf(x);
  return out;
}

// Joins the report, the matrices, the statistics and the counts into one string, so a single
// comparison covers them all. The 200 arrangements and the distribution bring the permutation test
// into it as well as the fit.
std::string Outcome(const Configuration& reference, const Configuration& target) {
  AnalysisRequest request;
  request.reference = reference;
  request.target = target;
  request.arrangements = 200;
  request.distribution = true;
  AnalysisResult r = Analyze(request);
  return r.resultsText + Bits(r.rotation) + Bits(r.rotated) + Bits(r.statistics) +
         Bits({r.r, r.rss, r.m12}) + std::to_string(r.asGood);
}

// One layout's storage for a configuration, and the view of it.
struct Stored {
  // A layout fills just one of the three vectors, and c.view points into it. The vector must not
  // grow once the view is set, and a copied Stored would still view the original's storage.
  std::vector<double> doubles;
  std::vector<Extended> extendeds;
  std::vector<unsigned char> bytes;
  Configuration c;
};

enum class Layout { RowsDoubles, ColumnsDoubles, ReversedRowsDoubles, EveryOtherColumnExtendeds, TenBytesByColumn };

// Strides count elements, not bytes: value (i, j) lies at i times the row stride plus j times the
// column stride from the start. By columns, (4, 2) is element 4 + 2 * 23 = 50. The vectors are
// appended to and never cleared, so s must come in empty.
void Store(Stored& s, Layout layout, int which) {
  s.c.rows = N;
  s.c.columns = P;
  ArrayView& v = s.c.view;
  switch (layout) {
    case Layout::RowsDoubles:
      for (int i = 0; i < N; ++i)
        for (int j = 0; j < P; ++j) s.doubles.push_back(DoubleValue(i, j, which));
      v = {s.doubles.data(), ArrayView::Element::Doubles, P, 1};
      break;
    case Layout::ColumnsDoubles:
      for (int j = 0; j < P; ++j)
        for (int i = 0; i < N; ++i) s.doubles.push_back(DoubleValue(i, j, which));
      v = {s.doubles.data(), ArrayView::Element::Doubles, 1, N};
      break;
    case Layout::ReversedRowsDoubles:  // numpy's x[::-1] of the rows stored last to first
      for (int i = N - 1; i >= 0; --i)
        for (int j = 0; j < P; ++j) s.doubles.push_back(DoubleValue(i, j, which));
      // The view starts at row 0, which is stored last, at element 22 * 3 = 66. Each row steps
      // back 3, so row 22 lands on element 0.
      v = {s.doubles.data() + (N - 1) * P, ArrayView::Element::Doubles, -P, 1};
      break;
    case Layout::EveryOtherColumnExtendeds:  // x[:, ::2] of a 2p-wide array
      // The odd columns hold a huge filler, so a reader that ignored the column stride of 2 would
      // change the outcome.
      for (int i = 0; i < N; ++i)
        for (int j = 0; j < 2 * P; ++j)
          s.extendeds.push_back(j % 2 == 0 ? ExtendedValue(i, j / 2, which) : -1e300L);
      v = {s.extendeds.data(), ArrayView::Element::Extendeds, 2 * P, 2};
      break;
    case Layout::TenBytesByColumn:
      for (int j = 0; j < P; ++j)
        for (int i = 0; i < N; ++i) {
          // Packs the 8 bytes of the significand and the 2 of sign and exponent without the
          // padding a long double has in memory. Elements therefore start at multiples of 10
          // bytes, often unaligned for a long double.
          ExtendedBits bits = BitsOf(ExtendedValue(i, j, which));
          unsigned char ten[10];
          std::memcpy(ten, &bits.significand, 8);
          std::memcpy(ten + 8, &bits.signAndExponent, 2);
          s.bytes.insert(s.bytes.end(), ten, ten + 10);
        }
      v = {s.bytes.data(), ArrayView::Element::TenByteExtendeds, 1, N};
      break;
  }
}

TEST(ArrayView, EveryLayoutGivesTheBitsOfTheValuesCopiedIn) {
  const std::string ofDoubles = Outcome(Copied(0, true), Copied(1, true));
  const std::string ofExtendeds = Outcome(Copied(0, false), Copied(1, false));
  ASSERT_NE(ofDoubles, ofExtendeds);  // the extended cases hold bits the doubles lack
  struct Case {
    const char* name;
    Layout layout;
    const std::string& expected;
  } cases[] = {
      {"doubles row by row (C order)", Layout::RowsDoubles, ofDoubles},
      {"doubles column by column (Fortran order, R)", Layout::ColumnsDoubles, ofDoubles},
      {"doubles through a negative row stride", Layout::ReversedRowsDoubles, ofDoubles},
      {"long doubles, every other column", Layout::EveryOtherColumnExtendeds, ofExtendeds},
      {"ten-byte Extendeds by column", Layout::TenBytesByColumn, ofExtendeds},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Fresh for each case, because Store appends.
    Stored x, y;
    Store(x, c.layout, 0);
    Store(y, c.layout, 1);
    EXPECT_EQ(Outcome(x.c, y.c), c.expected);
    // A view of a copy, as AnalyzePairs reads its configurations, is the copy.
    EXPECT_EQ(Outcome(ViewOf(x.c), ViewOf(y.c)), c.expected);
  }
  // The temporary copies live until the whole expression ends, so both views stay valid throughout
  // the analysis.
  EXPECT_EQ(Outcome(ViewOf(Copied(0, false)), ViewOf(Copied(1, false))), ofExtendeds);
}

TEST(ArrayView, IsCheckedAsValuesAre) {
  Stored x;
  Store(x, Layout::ColumnsDoubles, 0);
  // Changed in place after the view was taken: no reallocation happens, so the view sees it. The
  // index counts from 0 and the message from 1.
  x.doubles[static_cast<std::size_t>(2 * N + 4)] = __builtin_inf();  // row 5, column 3
  try {
    CheckFinite(x.c, "the reference", "Input");
    // Without this line, a call that threw nothing would pass the test.
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.message, "the reference holds inf in row 5, column 3: not a finite number");
  }
  // A view and values of its own at once is a caller's slip, not a choice between them.
  AnalysisRequest request;
  Stored clean;
  Store(clean, Layout::ColumnsDoubles, 0);
  request.reference = clean.c;
  // N * P is 23 * 3 = 69, the right number for the shape, so the refusal must come from having
  // both sources and not from a wrong count.
  request.reference.values.assign(N * P, 1.0L);
  request.target = Copied(1, true);
  try {
    Analyze(request);
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.code, InvalidNumericFormat);
    EXPECT_NE(e.message.find("both a view of an array and 69 values"), std::string::npos) << e.message;
  }
}

}  // namespace
}  // namespace procrustes
