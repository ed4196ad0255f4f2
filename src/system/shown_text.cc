// Quoted: any bytes, shown on one line of a terminal.
#include "system/shown_text.h"

#include <vector>

namespace procrustes {
namespace {

// The length of the UTF-8 character that starts at `at`, 0 when the bytes
// there are not one (an overlong form, a surrogate, a stray continuation byte).
std::size_t CharacterLength(const std::string& text, std::size_t at) {
  auto byte = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) length = 2;
  if (lead >= 0xE0 && lead <= 0xEF) length = 3;
  if (lead >= 0xF0 && lead <= 0xF4) length = 4;
  if (lead == 0xE0) low = 0xA0;
  if (lead == 0xED) high = 0x9F;
  if (lead == 0xF0) low = 0x90;
  if (lead == 0xF4) high = 0x8F;
  if (length == 0 || at + length > text.size()) return 0;
  if (byte(at + 1) < low || byte(at + 1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i)
    if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) return 0;
  // U+0080 to U+009F are the C1 controls: 0x9B is a terminal's CSI.
  if (lead == 0xC2 && byte(at + 1) <= 0x9F) return 0;
  return length;
}

void AppendEscaped(std::string& shown, unsigned char byte) {
  static const char Hex[] = "0123456789ABCDEF";
  if (byte == '\n') return shown.append("\\n"), void();
  if (byte == '\r') return shown.append("\\r"), void();
  if (byte == '\t') return shown.append("\\t"), void();
  shown += "\\x";
  shown += Hex[byte >> 4];
  shown += Hex[byte & 15];
}

}  // namespace

std::string Quoted(const std::string& text) {
  // Each shown character (a printable byte, a UTF-8 character or an escape)
  // starts at one of these offsets of `shown`, so a cut never splits one.
  std::string shown;
  std::vector<std::size_t> starts;
  for (std::size_t at = 0; at < text.size();) {
    starts.push_back(shown.size());
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte >= 32 && byte < 127) {
      shown += text[at++];
      continue;
    }
    std::size_t length = byte >= 0x80 ? CharacterLength(text, at) : 0;
    if (length == 0) {
      AppendEscaped(shown, byte);
      ++at;
      continue;
    }
    shown.append(text, at, length);
    at += length;
  }
  if (starts.size() > ShownTextLength) {
    const std::size_t head = ShownTextLength / 2, tail = ShownTextLength - head - 1;
    shown = shown.substr(0, starts[head]) + "\u2026" + shown.substr(starts[starts.size() - tail]);
  }
  return "\"" + shown + "\"";
}

std::string Counted(long long count, const char* what) {
  return std::to_string(count) + " " + what + (count == 1 ? "" : "s");
}

}  // namespace procrustes
