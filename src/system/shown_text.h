// Text from a user (a file or row name, a value, an answer) as a one-line message shows it.
#pragma once

#include <cstddef>
#include <string>

namespace procrustes {

// Characters of a quoted text shown whole; a longer one keeps its first and
// last characters around "…", so a 10 kB name costs a line, not a screen.
constexpr std::size_t ShownTextLength = 160;

// In double quotes, with every byte that could act on a terminal or break the
// line shown as a visible escape: \n, \r and \t by name, other control bytes,
// DEL, the C1 controls and bytes that are not UTF-8 as \xNN. Valid UTF-8 is
// kept, so names in any script read as typed.
std::string Quoted(const std::string& text);

// "1 value", "3 values": a count and its noun, plural past one.
std::string Counted(long long count, const char* what);

}  // namespace procrustes
