// The progress line of a long computation, for a person watching standard error: the
// command line's and the dialogue's, the front ends that show it.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace procrustes {

// Shown only when standard error is a terminal and the work will take more
// than about two seconds; rewritten in place a few times a second and cleared
// at the end, so it never stays in a log or a terminal's scroll-back.
struct ProgressLine {
  std::string what;  // "permutation test", "pairs"
  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point shown{};
  bool terminal;
  bool visible = false;
  explicit ProgressLine(std::string task);
  ~ProgressLine();
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;
  // done of total units; at done == total the line goes.
  void Update(std::int64_t done, std::int64_t total);
  void Clear();
};

// "3 min 5 s", "12 s".
std::string DurationText(double seconds);

}  // namespace procrustes
