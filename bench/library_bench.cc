// Benchmark of the library's calls: Analyze against the console program's own analysis of
// the same matrices, the many-pairs call against the pairs one after another, and the JSON
// document against the analysis it holds.
//
//   build/procrustes_library_bench
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "library/json.h"
#include "library/procrustes.h"
#include "threads/parallel.h"
#include "matrix/storage.h"

namespace {

using procrustes::Extended;

// The same generator as the whole-run benchmark, so the shapes hold the same numbers.
struct Source {
  // The whole state of the generator: equal seeds give equal sequences, and the multiplication and
  // addition wrap modulo 2^64 because the type is unsigned.
  std::uint64_t state;
  double Next() {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    // Dropping 11 low bits leaves 53, which a double holds exactly. Dividing by 2^53 gives [0, 1),
    // and the rest maps it to [-1, 1): a shifted value of 2^52 gives 0.5, then 0.0.
    return static_cast<double>(state >> 11) / 9007199254740992.0 * 2.0 - 1.0;
  }
};

// Values are drawn row by row, each between -10 and 10, so the order of the draws fixes which cell
// gets which number.
procrustes::Configuration Random(int n, int p, std::uint64_t seed) {
  Source source{seed};
  procrustes::Configuration c;
  c.rows = n;
  c.columns = p;
  for (int i = 0; i < n * p; ++i) c.values.push_back(static_cast<Extended>(source.Next() * 10.0));
  return c;
}

// Keeps the shortest of the repeats, since other load on the machine can only lengthen a run.
template <class F>
double BestSeconds(int repeats, F&& run) {
  // Larger than any real run, so the first repeat replaces it; with no repeats it would be
  // returned as it is.
  double best = 1e30;
  for (int r = 0; r < repeats; ++r) {
    auto start = std::chrono::steady_clock::now();
    run();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

// Copies the row-major values, counted from 0, into a matrix indexed from 1: with 3 columns, row
// 2, column 1 reads value 3. The caller releases the matrix with FreeMatrix and the same
// dimensions.
procrustes::Matrix MatrixOf(const procrustes::Configuration& c) {
  procrustes::Matrix m;
  procrustes::AllocMatrix(m, static_cast<int>(c.rows), static_cast<int>(c.columns));
  for (int i = 1; i <= c.rows; ++i)
    for (int j = 1; j <= c.columns; ++j) m[i][j] = c.values[static_cast<std::size_t>((i - 1) * c.columns + j - 1)];
  return m;
}

}  // namespace

int main() {
  struct Shape {
    int n, p, permutations;
  } shapes[] = {{50, 2, 9999}, {500, 3, 9999}, {2000, 5, 999}, {200, 20, 999}};
  std::string results = (std::filesystem::temp_directory_path() / "procrustes-bench-results.txt").string();
  std::printf("     n    p      N | console's analysis [ms] | Analyze [ms] | ratio\n");
  for (const Shape& s : shapes) {
    procrustes::AnalysisRequest request;
    request.reference = Random(s.n, s.p, 1);
    request.target = Random(s.n, s.p, 2);
    request.arrangements = s.permutations;
    procrustes::Matrix x = MatrixOf(request.reference), y = MatrixOf(request.target);
    auto n = static_cast<int>(s.n), p = static_cast<int>(s.p);
    procrustes::Analyze(request);  // the threads of a first call
    // This call is handed the path of the results file, so what it writes there is part of its
    // time.
    double console = BestSeconds(7, [&] {
      procrustes::AnalyzeToFile(x, y, n, p, s.permutations, results, nullptr);
    });
    double library = BestSeconds(7, [&] { procrustes::Analyze(request); });
    // The ratio is library over console: below 1 means Analyze was the faster.
    std::printf("%6d %4d %6d | %23.1f | %12.1f | %5.2f\n", s.n, s.p, s.permutations, console * 1e3,
                library * 1e3, library / console);
    procrustes::FreeMatrix(x, n, p);
    procrustes::FreeMatrix(y, n, p);
  }
  std::filesystem::remove(results);

  // K = 40 configurations of 500 x 3, N = 999: every pair at once against in turn.
  std::vector<procrustes::Configuration> many;
  // Seeds 100 to 139, so the configurations differ from one another.
  for (int k = 0; k < 40; ++k) many.push_back(Random(500, 3, 100 + static_cast<std::uint64_t>(k)));
  procrustes::AnalysisRequest options;
  options.arrangements = 999;
  double pairs = BestSeconds(3, [&] { procrustes::AnalyzePairs(many, options); });
  // Timed once, as one pass already makes 40 * 39 / 2 = 780 analyses. The copies of both
  // configurations into each request count in the time.
  double oneByOne = BestSeconds(1, [&] {
    for (int i = 0; i < 40; ++i)
      for (int j = i + 1; j < 40; ++j) {
        procrustes::AnalysisRequest one = options;
        one.reference = many[static_cast<std::size_t>(i)];
        one.target = many[static_cast<std::size_t>(j)];
        procrustes::Analyze(one);
      }
  });
  std::printf("\n40 configurations of 500 x 3, N = 999, 780 pairs: AnalyzePairs %.2f s, "
              "one Analyze after another %.2f s (%.2f x)\n",
              pairs, oneByOne, oneByOne / pairs);

  // K = 20 of 500 x 3, N = 999 (190 pairs), at one core and at all.
  many.resize(20);
  std::printf("\n20 configurations of 500 x 3, N = 999, 190 pairs: AnalyzePairs");
  // A thread count of 0 asks for all cores, as the printed label says.
  for (int cores : {1, 0}) {
    options.threads = cores;
    double seconds = BestSeconds(3, [&] { procrustes::AnalyzePairs(many, options); });
    std::printf(" %.3f s at %s", seconds, cores == 1 ? "one core," : "all cores\n");
  }

  // The JSON document of an analysis against the analysis, one core and all.
  struct JsonShape {
    int n, p, permutations;
  } documents[] = {{500, 3, 9999}, {6000, 2, 999}};
  std::printf("\n     n    p      N | cores | Analyze [ms] | ResultsJson [ms] | share\n");
  for (const JsonShape& s : documents) {
    procrustes::AnalysisRequest request;
    request.reference = Random(s.n, s.p, 1);
    request.target = Random(s.n, s.p, 2);
    request.arrangements = s.permutations;
    request.resultsText = false;
    for (int cores : {1, 0}) {
      request.threads = cores;
      procrustes::AnalysisResult result;
      // The result of the last repeat is kept, because ResultsJson below needs a finished analysis
      // to write.
      double analysis = BestSeconds(5, [&] { result = procrustes::Analyze(request); });
      // Declared after the analysis is timed, so it covers the JSON timing alone and ends with
      // this turn of the loop, before the next core count.
      procrustes::ThreadCapScope cap(cores);
      double json = BestSeconds(7, [&] { procrustes::ResultsJson(request, result, {}, {}); });
      std::printf("%6d %4d %6d | %5s | %12.2f | %16.2f | %4.1f %%\n", s.n, s.p, s.permutations,
                  cores == 1 ? "1" : "all", analysis * 1e3, json * 1e3, 100 * json / analysis);
    }
  }
  return 0;
}
