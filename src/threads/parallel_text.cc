// Number texts in pieces claimed by whichever thread is free.
#include "threads/parallel_text.h"

#include <thread>

#include "arithmetic/float_control.h"
#include "system/heap.h"
#include "arithmetic/number_text.h"

namespace procrustes {
namespace {

// Some 0.3 us a number: a piece is worth a claim.
constexpr std::size_t Piece = 256;

enum PieceState : std::uint8_t { Pending, Formed, Left };

// False when a text's storage could not be had, with what is formed kept.
bool FormPiece(NumberTexts& t, std::size_t piece, bool orLeave) {
  std::size_t first = piece * Piece;
  std::size_t end = first + Piece < t.values.size() ? first + Piece : t.values.size();
  auto form = [&] {
    // One masked setting for the whole piece; each conversion then only clears the flags.
    MaskedConversion masked;
    for (std::size_t i = first; i < end; ++i) t.texts[i] = RealToText(t.values[i], t.decimals);
  };
  if (!orLeave)
    form();
  else if (!TryToAllocate(form))
    return false;
  return true;
}

// Ahead of the writing, so a shortage leaves the piece to the writer.
bool ConvertNextPiece(NumberTexts& t) {
  std::size_t piece = t.nextPiece++;
  if (piece >= t.pieces) return false;
  bool formed = FormPiece(t, piece, true);
  t.state[piece].store(formed ? Formed : Left, std::memory_order_release);
  return true;
}

}  // namespace

void StartNumberTexts(NumberTexts& t, std::vector<Extended> values, std::int16_t decimals) {
  t.values = std::move(values);
  t.texts.assign(t.values.size(), std::string());
  t.decimals = decimals;
  t.pieces = (t.values.size() + Piece - 1) / Piece;
  t.nextPiece = 0;
  t.state = std::make_unique<std::atomic<std::uint8_t>[]>(t.pieces);
  for (std::size_t p = 0; p < t.pieces; ++p) t.state[p].store(Pending);
}

void HelpWithNumberTexts(NumberTexts& t) {
  while (ConvertNextPiece(t)) {
  }
}

const std::string& NumberText(NumberTexts& t, std::size_t i) {
  std::atomic<std::uint8_t>& state = t.state[i / Piece];
  for (std::uint8_t s; (s = state.load(std::memory_order_acquire)) != Formed;) {
    if (s == Left) {
      // Where one core forms it, and where a shortage ends the run as there.
      FormPiece(t, i / Piece, false);
      state.store(Formed, std::memory_order_relaxed);
    } else if (!ConvertNextPiece(t)) {
      // Pieces are claimed in order, so this one is claimed by the time none is left.
      std::this_thread::yield();
    }
  }
  return t.texts[i];
}

}  // namespace procrustes
