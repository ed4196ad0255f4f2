// Benchmark driver: whole runs of the program on generated configurations, at one
// thread and at every core, the time per permutation, the peak memory, and one
// p x p svdcmp timed alone.
//
//   build/procrustes_bench [shape ...]            shapes as n,p,N; default: the standard set
//   build/procrustes_bench --decision [shape ...] the loop alone with and without the fast
//                                                 decision, and the share it leaves exact
//   build/procrustes_bench --memory [shape ...]   the peak memory alone, one run each;
//                                                 default: the standard set and 2000,2000,16
#include <sched.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "matrix/products.h"
#include "matrix/storage.h"
#include "procrustes/fit.h"
#include "procrustes/standardize.h"
#include "protest/permutation_engine.h"
#include "protest/random_source.h"
#include "protest/reference.h"
#include "threads/parallel.h"
#include "svd/svdcmp.h"

namespace {

using procrustes::Extended;
using procrustes::Matrix;

struct Shape {
  int n, p, permutations;
};

struct Timing {
  double seconds;  // best wall time of the repeats
  long peakKib;    // median peak resident memory of the repeats: thread timing moves it by ~10 %
};

// A fixed generator of its own, so the configurations are the same on every machine.
struct Source {
  std::uint64_t state;
  double Next() {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(state >> 11) / 9007199254740992.0 * 2.0 - 1.0;
  }
};

void WriteConfiguration(const std::string& path, int n, int p, std::uint64_t seed) {
  Source source{seed};
  std::ofstream out(path, std::ios::binary);
  char field[32];
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < p; ++j) {
      std::snprintf(field, sizeof field, j == 0 ? "%.6f" : " %.6f", source.Next() * 10.0);
      out << field;
    }
    out << "\r\n";
  }
}

// The child's own peak resident memory, read as it exits. Its rusage would
// also count the pages it had as a copy of this process before its exec.
long PeakAtExit(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

Timing RunOnce(const std::string& binary, const std::string& answers, int cpus) {
  std::fflush(stdout);  // the child must not write this process's buffered text again
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    if (cpus == 1) {
      cpu_set_t one;
      CPU_ZERO(&one);
      CPU_SET(sched_getcpu(), &one);
      sched_setaffinity(0, sizeof one, &one);
    }
    if (!freopen(answers.c_str(), "r", stdin) || !freopen("/dev/null", "w", stdout)) _exit(126);
    // Traced, so that it stops as it exits, while its memory is still there to read.
    ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    execl(binary.c_str(), binary.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  long peak = -1;
  waitpid(pid, &status, 0);  // stopped after the exec
  ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACEEXIT);
  ptrace(PTRACE_CONT, pid, nullptr, nullptr);
  for (;;) {
    waitpid(pid, &status, 0);
    if (!WIFSTOPPED(status)) break;
    int signal = 0;
    if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8)))
      peak = PeakAtExit(pid);
    else
      signal = WSTOPSIG(status);
    ptrace(PTRACE_CONT, pid, nullptr, signal);
  }
  auto stop = std::chrono::steady_clock::now();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "run failed with status %d\n", status);
    std::exit(1);
  }
  return {std::chrono::duration<double>(stop - start).count(), peak};
}

Timing Best(const std::string& binary, const std::string& answers, int cpus, int repeats) {
  Timing best{1e30, 0};
  std::vector<long> peaks;
  for (int r = 0; r < repeats; ++r) {
    Timing t = RunOnce(binary, answers, cpus);
    best.seconds = std::min(best.seconds, t.seconds);
    peaks.push_back(t.peakKib);
  }
  std::sort(peaks.begin(), peaks.end());
  best.peakKib = peaks[peaks.size() / 2];
  return best;
}

// The machine's own ceiling: one single-threaded run on every core at once, each
// with its own results file, against one such run alone. With ideal cores this
// is 1; what it falls short of, no program can gain from more threads.
double IndependentCopiesEfficiency(const std::string& binary, const std::string& dir,
                                   const std::string& answers, int cores) {
  std::vector<std::string> copies;
  std::ifstream in(answers, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (int c = 0; c < cores; ++c) {
    std::string copy = text;
    std::size_t at = copy.find("/results.txt");
    copy.replace(at, 12, "/results-" + std::to_string(c) + ".txt");
    std::string path = dir + "/copy-" + std::to_string(c) + ".txt";
    std::ofstream(path, std::ios::binary) << copy;
    copies.push_back(path);
  }
  double alone = Best(binary, copies[0], 1, 3).seconds;
  double together = 1e30;
  for (int repeat = 0; repeat < 3; ++repeat) {
    std::fflush(stdout);
    auto start = std::chrono::steady_clock::now();
    std::vector<pid_t> children;
    for (int c = 0; c < cores; ++c) {
      pid_t pid = fork();
      if (pid == 0) {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(c, &one);
        sched_setaffinity(0, sizeof one, &one);
        if (!freopen(copies[static_cast<std::size_t>(c)].c_str(), "r", stdin) ||
            !freopen("/dev/null", "w", stdout))
          _exit(126);
        execl(binary.c_str(), binary.c_str(), static_cast<char*>(nullptr));
        _exit(127);
      }
      children.push_back(pid);
    }
    for (pid_t pid : children) waitpid(pid, nullptr, 0);
    together = std::min(
        together, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return alone / together;
}

std::string Answers(const std::string& dir, const Shape& s, int permutations) {
  std::string path = dir + "/answers-" + std::to_string(permutations) + ".txt";
  std::ofstream out(path, std::ios::binary);
  out << dir << "/ref.txt\r\n"
      << dir << "/tgt.txt\r\n"
      << s.n << "\r\n"
      << s.p << "\r\n"
      << permutations << "\r\n"
      << dir << "/results.txt\r\n";
  return path;
}

// The standardised configurations of a shape, as the program makes them, and
// their transposed reference.
struct Standardised {
  int n, p;
  procrustes::Matrix xs, ys, xt;
  // related: the weight of the reference in the target (0: unrelated).
  explicit Standardised(const Shape& s, double related = 0)
      : n(static_cast<int>(s.n)), p(static_cast<int>(s.p)) {
    using namespace procrustes;
    Matrix x, y;
    AllocMatrix(x, n, p);
    AllocMatrix(y, n, p);
    Source rs{1}, ts{2};
    for (int i = 1; i <= n; ++i)
      for (int j = 1; j <= p; ++j) {
        x[i][j] = static_cast<Extended>(rs.Next());
        y[i][j] = static_cast<Extended>(ts.Next()) + static_cast<Extended>(related) * x[i][j];
      }
    AllocMatrix(xs, n, p);
    AllocMatrix(ys, n, p);
    AllocMatrix(xt, p, n);
    Standardize(x, xs, n, p);
    Standardize(y, ys, n, p);
    TransposeRect(xs, xt, n, p);
    FreeMatrix(x, n, p);
    FreeMatrix(y, n, p);
  }
  ~Standardised() {
    procrustes::FreeMatrix(xs, n, p);
    procrustes::FreeMatrix(ys, n, p);
    procrustes::FreeMatrix(xt, p, n);
  }
};

// One svdcmp of the shape's observed cross-product, timed alone.
double SvdcmpSeconds(const Shape& s) {
  using namespace procrustes;
  Standardised d(s);
  int p = d.p;
  Matrix c, a, v;
  Vector w;
  AllocMatrix(c, p, p);
  AllocMatrix(a, p, p);
  AllocMatrix(v, p, p);
  AllocVector(w, p);
  CrossProduct(d.xt, d.ys, c, d.n, p);
  int calls = 0;
  auto start = std::chrono::steady_clock::now();
  double elapsed = 0;
  do {
    for (int r = 0; r < 64; ++r, ++calls) {
      for (int i = 1; i <= p; ++i)
        for (int j = 1; j <= p; ++j) a[i][j] = c[i][j];
      svdcmp(a, p, p, w, v);
    }
    elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  } while (elapsed < 0.3);
  FreeMatrix(c, p, p);
  FreeMatrix(a, p, p);
  FreeMatrix(v, p, p);
  FreeVector(w, p);
  return elapsed / calls;
}

// The permutations alone, in this process, best of three: the test's loop on
// one core or on all, without the reading, centring and writing around it.
double PermutationSeconds(const Shape& s, int cpus) {
  using namespace procrustes;
  Standardised d(s);
  ProtestData data = MakeProtestData(d.xt, d.ys, d.n, d.p);
  Real48 observed = FitStatistic(d.xs, d.ys, d.n, d.p);
  cpu_set_t saved, one;
  sched_getaffinity(0, sizeof saved, &saved);
  if (cpus == 1) {
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    sched_setaffinity(0, sizeof one, &one);
  }
  double best = 1e30;
  for (int repeat = 0; repeat < 3; ++repeat) {
    RandomState = 0;
    auto start = std::chrono::steady_clock::now();
    CountAsGoodFits(data, observed, s.permutations);
    best = std::min(
        best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  sched_setaffinity(0, sizeof saved, &saved);
  return best;
}

// The loop alone with and without the fast decision, in turns, best of five
// each, at one core and at all; and the share of arrangements left to the
// exact path.
void DecisionOnly(const std::vector<Shape>& shapes, int cores) {
  using namespace procrustes;
  std::printf("%6s %4s %6s %8s | %10s %10s %7s | %10s %10s %7s | %8s\n", "n", "p", "N", "related",
              "1 exact ms", "1 fast ms", "gain", "all exact", "all fast", "gain", "exact %");
  for (const Shape& s : shapes)
    for (double related : {0.0, 0.5}) {
      Standardised d(s, related);
      ProtestData data = MakeProtestData(d.xt, d.ys, d.n, d.p);
      Real48 observed = FitStatistic(d.xs, d.ys, d.n, d.p);
      double best[2][2] = {{1e30, 1e30}, {1e30, 1e30}};  // [cores?][fast?]
      std::int64_t exact = 0;
      cpu_set_t saved, one;
      sched_getaffinity(0, sizeof saved, &saved);
      for (int repeat = 0; repeat < 5; ++repeat)
        for (int all = 0; all < 2; ++all)
          for (int fast = 0; fast < 2; ++fast) {
            if (all == 0) {
              CPU_ZERO(&one);
              CPU_SET(sched_getcpu(), &one);
              sched_setaffinity(0, sizeof one, &one);
            }
            UseFastDecision(fast == 1);
            RandomState = 0;
            std::int64_t fellBack = 0;
            auto start = std::chrono::steady_clock::now();
            CountAsGoodFits(data, observed, s.permutations, &fellBack);
            double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            best[all][fast] = std::min(best[all][fast], t);
            if (fast == 1) exact = fellBack;
            sched_setaffinity(0, sizeof saved, &saved);
          }
      UseFastDecision(true);
      std::printf("%6d %4d %6d %8.1f | %10.2f %10.2f %7.2f | %10.2f %10.2f %7.2f | %8.3f\n", s.n,
                  s.p, s.permutations, related, best[0][0] * 1e3, best[0][1] * 1e3,
                  best[0][0] / best[0][1], best[1][0] * 1e3, best[1][1] * 1e3,
                  best[1][0] / best[1][1],
                  100.0 * static_cast<double>(exact) / (s.permutations - 1));
      std::fflush(stdout);
    }
  (void)cores;
}

}  // namespace

// The workers of a run of N permutations on this many cores: the calling
// thread and as many helpers as there are permutations to share.
int Workers(const Shape& s, int cores) { return std::max(1, std::min(cores, s.permutations - 1)); }

// Each shape once at one core and once at all: the peak resident memory of
// each and what each worker beyond the first adds. For shapes too large to
// time, such as n = p = 2000, so the run on one core has N = 2: its storage
// is taken once, whatever N is.
void PeakMemoryOnly(const std::vector<Shape>& shapes, int cores) {
  std::printf("%6s %5s %6s | %16s %12s %8s %14s\n", "n", "p", "N", "1 core KiB, N=2", "all KiB",
              "workers", "per worker KiB");
  for (const Shape& s : shapes) {
    std::string dir =
        std::filesystem::temp_directory_path() / ("procrustes-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    WriteConfiguration(dir + "/ref.txt", s.n, s.p, 11);
    WriteConfiguration(dir + "/tgt.txt", s.n, s.p, 12);
    // Medians of 7 where a run is short: the pages the threads touch vary from run to run.
    int repeats = static_cast<double>(s.n) * s.p * s.p < 1e9 ? 7 : 1;
    long one = Best(PROCRUSTES_BINARY, Answers(dir, s, 2), 1, repeats).peakKib;
    long all = Best(PROCRUSTES_BINARY, Answers(dir, s, s.permutations), cores, repeats).peakKib;
    int workers = Workers(s, cores);
    std::printf("%6d %5d %6d | %16ld %12ld %8d %14.0f\n", s.n, s.p, s.permutations, one, all,
                workers, workers > 1 ? static_cast<double>(all - one) / (workers - 1) : 0.0);
    std::fflush(stdout);
    std::filesystem::remove_all(dir);
  }
}

int main(int argc, char** argv) {
  std::vector<Shape> shapes = {{50, 2, 9999},  {500, 3, 9999}, {2000, 5, 999},
                               {6000, 2, 999}, {200, 20, 999}, {100, 100, 99}};
  bool memoryOnly = argc > 1 && std::string(argv[1]) == "--memory";
  bool decisionOnly = argc > 1 && std::string(argv[1]) == "--decision";
  if (decisionOnly) {
    ++argv;
    --argc;
  }
  if (memoryOnly) {
    ++argv;
    --argc;
    if (argc == 1) shapes.push_back({2000, 2000, 16});
  }
  if (argc > 1) {
    shapes.clear();
    for (int i = 1; i < argc; ++i) {
      Shape s{};
      if (std::sscanf(argv[i], "%d,%d,%d", &s.n, &s.p, &s.permutations) != 3) return 2;
      shapes.push_back(s);
    }
  }
  const std::string binary = PROCRUSTES_BINARY;
  // The program starts its workers as it starts; so does the in-process loop here.
  procrustes::StartWorkerPool();
  cpu_set_t set;
  sched_getaffinity(0, sizeof set, &set);
  int cores = CPU_COUNT(&set);
  std::printf("cores usable: %d\n\n", cores);
  if (memoryOnly) {
    PeakMemoryOnly(shapes, cores);
    return 0;
  }
  if (decisionOnly) {
    DecisionOnly(shapes, cores);
    return 0;
  }
  std::printf(
      "%6s %4s %6s | %10s %10s %9s | %10s %10s %9s %9s | %10s %10s %9s | %9s %8s | %9s %9s %7s "
      "%9s\n",
      "n", "p", "N", "1 thr [ms]", "us/perm", "vs floor", "all [ms]", "us/perm", "effic.",
      "ceiling", "test 1 [ms]", "all [ms]", "effic.", "svd [us]", "floor", "1 thr KiB", "all KiB",
      "/worker", "N/10 KiB");
  for (const Shape& s : shapes) {
    std::string dir =
        std::filesystem::temp_directory_path() / ("procrustes-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    WriteConfiguration(dir + "/ref.txt", s.n, s.p, 11);
    WriteConfiguration(dir + "/tgt.txt", s.n, s.p, 12);
    std::string full = Answers(dir, s, s.permutations);
    std::string none = Answers(dir, s, 1);
    std::string tenth = Answers(dir, s, std::max(2, s.permutations / 10));
    int repeats = s.n * s.p * s.p >= 1000000 ? 3 : 7;
    Timing one = Best(binary, full, 1, repeats), oneBase = Best(binary, none, 1, repeats);
    Timing all = Best(binary, full, cores, repeats), allBase = Best(binary, none, cores, repeats);
    Timing small = Best(binary, tenth, cores, repeats);
    double perOne = (one.seconds - oneBase.seconds) / (s.permutations - 1) * 1e6;
    double perAll = (all.seconds - allBase.seconds) / (s.permutations - 1) * 1e6;
    double svd = SvdcmpSeconds(s) * 1e6;
    double engineOne = PermutationSeconds(s, 1), engineAll = PermutationSeconds(s, cores);
    double floor = static_cast<double>(s.n) * s.p * s.p * 1.1e-3 + svd;
    double ceiling = IndependentCopiesEfficiency(binary, dir, full, cores);
    int workers = Workers(s, cores);
    double perWorker =
        workers > 1 ? static_cast<double>(all.peakKib - one.peakKib) / (workers - 1) : 0.0;
    std::printf(
        "%6d %4d %6d | %10.1f %10.2f %9.2f | %10.1f %10.2f %9.2f %9.2f | %10.1f %10.1f %9.2f | "
        "%9.2f "
        "%8.2f | %9ld %9ld %7.0f %9ld\n",
        s.n, s.p, s.permutations, one.seconds * 1e3, perOne, perOne / floor, all.seconds * 1e3,
        perAll, one.seconds / all.seconds / cores, ceiling, engineOne * 1e3, engineAll * 1e3,
        engineOne / engineAll / cores, svd, floor, one.peakKib, all.peakKib, perWorker,
        small.peakKib);
    std::fflush(stdout);
    std::filesystem::remove_all(dir);
  }
}
