// Number and character-data formatting for the SVG writer.
#include "plot/svg_text.h"

#include <cstdio>

namespace procrustes::plot {

std::string Fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  std::string result = text;
  if (result[0] == '-' && result.find_first_not_of("-0.") == std::string::npos) result.erase(0, 1);
  return result;
}

std::string EscapeXml(const std::string& text) {
  std::string escaped;
  for (char c : text) {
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
        // Control bytes are not allowed in XML 1.0 character data.
        escaped += (static_cast<unsigned char>(c) < 32 && c != '\t') ? '?' : c;
    }
  }
  return escaped;
}

}  // namespace procrustes::plot
