// Number texts in pieces claimed by the workers.
#include "runtime/parallel_text.h"

#include <atomic>

#include "runtime/float_control.h"
#include "runtime/number_text.h"
#include "runtime/parallel.h"

namespace procrustes {
namespace {

// Some 0.3 us a number: below a few thousand, waking the workers costs more.
constexpr std::size_t SmallestParallel = 2048;
constexpr std::size_t Piece = 512;

void Convert(const std::vector<Extended>& values, std::int16_t decimals, std::size_t first,
             std::size_t end, std::vector<std::string>& texts) {
  // One masked setting for the whole piece; each conversion then only clears the flags.
  MaskedConversion masked;
  for (std::size_t i = first; i < end; ++i) texts[i] = RealToText(values[i], decimals);
}

}  // namespace

std::vector<std::string> RealsToTexts(const std::vector<Extended>& values, std::int16_t decimals) {
  std::vector<std::string> texts(values.size());
  int workers = UsableCores();
  if (workers < 2 || values.size() < SmallestParallel) {
    Convert(values, decimals, 0, values.size(), texts);
    return texts;
  }
  std::size_t pieces = (values.size() + Piece - 1) / Piece;
  std::atomic<std::size_t> next{0};
  RunOnWorkers(workers, [&](int) {
    for (std::size_t piece = next++; piece < pieces; piece = next++) {
      std::size_t first = piece * Piece;
      std::size_t end = first + Piece < values.size() ? first + Piece : values.size();
      Convert(values, decimals, first, end, texts);
    }
  });
  return texts;
}

}  // namespace procrustes
