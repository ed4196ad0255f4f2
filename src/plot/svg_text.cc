// Number and character-data formatting for the SVG writer.
#include "plot/svg_text.h"

#include <cstdio>

namespace procrustes::plot {
namespace {

const char* const ReplacementCharacter = "\xef\xbf\xbd";  // U+FFFD

// The bytes from text[i], a lead byte of 0x80 or more, that make one well-formed UTF-8 sequence
// (Unicode table 3-7: no overlong forms, no surrogates, nothing above U+10FFFF), or else the
// maximal subpart of one, which a single U+FFFD replaces, as Unicode recommends.
std::size_t Utf8Sequence(const std::string& text, std::size_t i, bool& wellFormed) {
  const unsigned char lead = static_cast<unsigned char>(text[i]);
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    wellFormed = false;
    return 1;
  }
  std::size_t k = 1;
  for (; k < length && i + k < text.size(); ++k) {
    const unsigned char next = static_cast<unsigned char>(text[i + k]);
    if (next < low || next > high) break;
    low = 0x80, high = 0xBF;
  }
  wellFormed = k == length;
  return k;
}

}  // namespace

std::string Fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  std::string result = text;
  if (result[0] == '-' && result.find_first_not_of("-0.") == std::string::npos) result.erase(0, 1);
  return result;
}

std::string XmlCharacters(const std::string& text) {
  std::string characters;
  characters.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (static_cast<unsigned char>(c) >= 0x80) {
      bool wellFormed = false;
      const std::size_t length = Utf8Sequence(text, i, wellFormed);
      // U+FFFE and U+FFFF are well-formed UTF-8 but not XML characters.
      const bool xmlCharacter = wellFormed && text.compare(i, length, "\xef\xbf\xbe") != 0 &&
                                text.compare(i, length, "\xef\xbf\xbf") != 0;
      characters += xmlCharacter ? text.substr(i, length) : ReplacementCharacter;
      i += length;
      continue;
    }
    // Control bytes are not allowed in XML 1.0 character data.
    characters += (static_cast<unsigned char>(c) < 32 && c != '\t') ? '?' : c;
    ++i;
  }
  return characters;
}

std::string EscapeXml(const std::string& text) {
  const std::string characters = XmlCharacters(text);
  std::string escaped;
  escaped.reserve(characters.size());
  for (const char c : characters) {
    switch (c) {
      case '&':
        escaped += "&amp;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      case '"':
        escaped += "&quot;";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

}  // namespace procrustes::plot
