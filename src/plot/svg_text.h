// Text pieces of an SVG document: numbers in fixed notation and escaped character data.
#pragma once

#include <string>

namespace procrustes::plot {

// Locale-free, and never "-0" for a value that rounds to zero.
std::string Fixed(double value, int decimals);
// A coordinate in pixels: hundredths are finer than any screen.
inline std::string Px(double value) { return Fixed(value, 2); }
// Text that XML 1.0 can hold, whatever the bytes: control bytes as '?', and bytes that are not
// UTF-8 as U+FFFD (one for each maximal subpart, as Unicode recommends).
std::string XmlCharacters(const std::string& text);
// Character data that any XML parser reads: XmlCharacters with the markup escaped.
std::string EscapeXml(const std::string& text);

}  // namespace procrustes::plot
