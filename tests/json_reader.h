// A strict JSON reader for tests: the whole grammar, numbers kept as their text.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "arithmetic/extended.h"

namespace procrustes::test {

struct JsonValue {
  enum Kind { Null, Boolean, Number, String, Array, Object } kind = Null;
  bool boolean = false;
  std::string text;  // a number as written, or a string's value
  std::vector<JsonValue> items;
  std::vector<std::pair<std::string, JsonValue>> members;  // in the order written

  bool Has(const std::string& key) const;
  // The member of that key; a test failure (and a null) when there is none.
  const JsonValue& operator[](const std::string& key) const;
  // The number read back by strtold; NaN for a null.
  Extended Real() const;
  // Every number of an array of numbers, or of an array of such arrays, row by row.
  std::vector<Extended> Reals() const;
  std::vector<std::string> Texts() const;
};

// Parses a whole document; "" or what is wrong, and where.
std::string ParseJson(const std::string& text, JsonValue& value);

}  // namespace procrustes::test
