// A strict check of the text an XML document may hold, independent of the plot's escaping:
// tinyxml2 passes bytes through unchecked, so it cannot tell.
#pragma once

#include <iconv.h>

#include <string>
#include <vector>

namespace procrustes::plot::test {

// Whether the bytes are UTF-8 (glibc's decoder, which refuses overlong forms, surrogates and
// values above U+10FFFF) of characters that XML 1.0 allows.
inline bool IsXmlText(const std::string& bytes) {
  iconv_t decoder = iconv_open("UTF-32LE", "UTF-8");
  if (decoder == reinterpret_cast<iconv_t>(-1)) return false;
  std::vector<char> in(bytes.begin(), bytes.end());
  std::vector<char32_t> out(bytes.size() + 1);
  char* from = in.data();
  char* to = reinterpret_cast<char*>(out.data());
  std::size_t fromLeft = in.size(), toLeft = out.size() * sizeof(char32_t);
  const std::size_t done = iconv(decoder, &from, &fromLeft, &to, &toLeft);
  iconv_close(decoder);
  if (done == static_cast<std::size_t>(-1) || fromLeft != 0) return false;
  const std::size_t count = out.size() - toLeft / sizeof(char32_t);
  for (std::size_t i = 0; i < count; ++i) {
    const char32_t c = out[i];
    const bool allowed = c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
                         (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
    if (!allowed) return false;
  }
  return true;
}

}  // namespace procrustes::plot::test
