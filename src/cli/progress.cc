// The progress line: units done, the rate and the time left, on a terminal only.
#include "cli/progress.h"

#include <cstdio>

#include "library/files.h"

namespace procrustes {
namespace {

constexpr double ShowAfterSeconds = 0.5;
constexpr double LongerThanSeconds = 2.0;
constexpr auto Refresh = std::chrono::milliseconds(250);

}  // namespace

ProgressLine::ProgressLine(std::string task)
    : what(std::move(task)), terminal(PlatformIsTerminal(2)) {}

ProgressLine::~ProgressLine() { Clear(); }

std::string DurationText(double seconds) {
  // Rounds to the nearest second before choosing the units, so 59.6 reads "1 min 0 s" and not "60
  // s".
  long whole = static_cast<long>(seconds + 0.5);
  char text[48];
  if (whole >= 3600)
    std::snprintf(text, sizeof text, "%ld h %ld min", whole / 3600, whole % 3600 / 60);
  else if (whole >= 60)
    std::snprintf(text, sizeof text, "%ld min %ld s", whole / 60, whole % 60);
  else
    std::snprintf(text, sizeof text, "%ld s", whole);
  return text;
}

void ProgressLine::Update(std::int64_t done, std::int64_t total) {
  if (!terminal) return;
  if (done >= total) return Clear();
  auto now = std::chrono::steady_clock::now();
  double elapsed = std::chrono::duration<double>(now - started).count();
  // Requiring some work done also keeps the rate above zero, by which the time left is divided.
  if (elapsed < ShowAfterSeconds || done <= 0 || now - shown < Refresh) return;
  double rate = static_cast<double>(done) / elapsed;
  double left = static_cast<double>(total - done) / rate;
  // Short tasks never show a line: 1 s gone and 0.5 s left make 1.5, under the limit. Once
  // visible, it keeps updating even if the estimate drops.
  if (!visible && elapsed + left < LongerThanSeconds) return;
  char line[160];
  std::snprintf(line, sizeof line, "\rprocrustes: %s: %lld of %lld done, %.0f a second, %s left\x1b[K",
                what.c_str(), static_cast<long long>(done), static_cast<long long>(total), rate,
                DurationText(left).c_str());
  // The length is measured in the buffer because snprintf returns the untruncated length, which a
  // long task name could push past it.
  PlatformWriteError(line, std::char_traits<char>::length(line));
  visible = true;
  shown = now;
}

void ProgressLine::Clear() {
  // Makes repeated calls harmless, as when the destructor follows a finished Update.
  if (!visible) return;
  static const char Erase[] = "\r\x1b[K";
  PlatformWriteError(Erase, sizeof Erase - 1);
  visible = false;
}

}  // namespace procrustes
