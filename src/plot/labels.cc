// Greedy label thinning: the first candidates in the order win their place.
#include "plot/labels.h"

#include <algorithm>

#include "plot/svg_text.h"

namespace procrustes::plot {
namespace {

constexpr std::size_t LabelCharacters = 12, TitleCharacters = 120;

bool StartsCharacter(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) != 0x80; }

// Past `most` characters, the first half and the last with an ellipsis (U+2026) between: names that
// differ only at the end (sample_2019_A, sample_2019_B) stay apart. `text` is well-formed UTF-8.
std::string Shortened(const std::string& text, std::size_t most) {
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (StartsCharacter(text[i])) starts.push_back(i);
  if (starts.size() <= most) return text;
  const std::size_t head = most / 2, tail = most - 1 - head;
  return text.substr(0, starts[head]) + "\xe2\x80\xa6" + text.substr(starts[starts.size() - tail]);
}

// The name of observation i made fit for XML, or empty when there is none to show.
std::string NameOf(const Results& r, int i) {
  if (r.names.empty()) return "";
  const std::string name = XmlCharacters(r.names[static_cast<std::size_t>(i)]);
  return name.find_first_not_of(" \t") == std::string::npos ? "" : name;
}

}  // namespace

double TextWidth(const std::string& text, double fontSize) {
  double ems = 0;
  for (const char byte : text)
    if (StartsCharacter(byte)) ems += static_cast<unsigned char>(byte) >= 0xE0 ? 1.0 : 0.6;
  return ems * fontSize;
}

std::string ObservationLabel(const Results& r, int i) {
  const std::string name = NameOf(r, i);
  return name.empty() ? std::to_string(i + 1) : Shortened(name, LabelCharacters);
}

std::string ObservationTitle(const Results& r, int i) {
  const std::string name = NameOf(r, i);
  const std::string number = std::to_string(i + 1);
  return name.empty() ? number : Shortened(name, TitleCharacters) + " (observation " + number + ")";
}

Box TextBox(const std::string& text, double fontSize, double x, double y, const Box& bounds) {
  const double halfWidth = TextWidth(text, fontSize) / 2 + 1, halfHeight = fontSize / 2;
  x = std::clamp(x, bounds.left + halfWidth,
                 std::max(bounds.left + halfWidth, bounds.right - halfWidth));
  y = std::clamp(y, bounds.top + halfHeight,
                 std::max(bounds.top + halfHeight, bounds.bottom - halfHeight));
  return Box{x - halfWidth, y - halfHeight, x + halfWidth, y + halfHeight};
}

std::vector<std::size_t> KeepNonOverlapping(const std::vector<Box>& boxes,
                                            const std::vector<std::size_t>& order,
                                            const std::vector<Box>& taken, std::size_t limit) {
  std::vector<std::size_t> kept;
  std::vector<Box> occupied = taken;
  // Kept labels tile the panel without overlap, so there are never more than its area allows:
  // the scan is linear in the candidates times that bound, fine for thousands of points.
  for (std::size_t index : order) {
    if (kept.size() >= limit) break;
    const Box& box = boxes[index];
    if (std::any_of(occupied.begin(), occupied.end(),
                    [&](const Box& other) { return Overlap(box, other); }))
      continue;
    kept.push_back(index);
    occupied.push_back(box);
  }
  return kept;
}

void AppendLabels(std::string& svg, const char* groupClass, const std::vector<Box>& boxes,
                  const std::vector<std::size_t>& kept, const std::vector<std::string>& texts) {
  svg += std::string("<g class=\"") + groupClass +
         "\" font-size=\"10\" fill=\"#222\" stroke=\"#ffffff\" stroke-width=\"2\" "
         "stroke-linejoin=\"round\" paint-order=\"stroke\" text-anchor=\"middle\">\n";
  for (std::size_t i : kept) {
    const Box& b = boxes[i];
    svg += "<text class=\"label\" x=\"" + Px((b.left + b.right) / 2) + "\" y=\"" +
           Px((b.top + b.bottom) / 2 + 3.5) + "\">" + EscapeXml(texts[i]) + "</text>\n";
  }
  svg += "</g>\n";
}

}  // namespace procrustes::plot
