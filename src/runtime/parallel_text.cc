// Number texts in pieces claimed by whichever thread is free.
#include "runtime/parallel_text.h"

#include <thread>

#include "runtime/float_control.h"
#include "runtime/number_text.h"

namespace procrustes {
namespace {

// Some 0.3 us a number: a piece is worth a claim.
constexpr std::size_t Piece = 256;

bool ConvertNextPiece(NumberTexts& t) {
  std::size_t piece = t.nextPiece++;
  if (piece >= t.pieces) return false;
  std::size_t first = piece * Piece;
  std::size_t end = first + Piece < t.values.size() ? first + Piece : t.values.size();
  {
    // One masked setting for the whole piece; each conversion then only clears the flags.
    MaskedConversion masked;
    for (std::size_t i = first; i < end; ++i) t.texts[i] = RealToText(t.values[i], t.decimals);
  }
  t.done[piece].store(true, std::memory_order_release);
  return true;
}

}  // namespace

void StartNumberTexts(NumberTexts& t, std::vector<Extended> values, std::int16_t decimals) {
  t.values = std::move(values);
  t.texts.assign(t.values.size(), std::string());
  t.decimals = decimals;
  t.pieces = (t.values.size() + Piece - 1) / Piece;
  t.nextPiece = 0;
  t.done = std::make_unique<std::atomic<bool>[]>(t.pieces);
  for (std::size_t p = 0; p < t.pieces; ++p) t.done[p].store(false);
}

void HelpWithNumberTexts(NumberTexts& t) {
  while (ConvertNextPiece(t)) {
  }
}

const std::string& NumberText(NumberTexts& t, std::size_t i) {
  std::atomic<bool>& ready = t.done[i / Piece];
  while (!ready.load(std::memory_order_acquire)) {
    // Pieces are claimed in order, so this one is claimed by the time none is left.
    if (!ConvertNextPiece(t)) std::this_thread::yield();
  }
  return t.texts[i];
}

}  // namespace procrustes
