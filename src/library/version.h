// The program's version, as the banner, --version and the JSON document give it: major.minor
// of the one written in the file VERSION at the root of the project.
#pragma once

#include <cstddef>

// The CMake build writes VERSION's line into library/version_number.h in its own folder (and
// installs it beside this header), the R package's configure writes it from DESCRIPTION (held
// equal to VERSION by a test), and setup.py passes PROCRUSTES_VERSION from VERSION itself.
#if __has_include("library/version_number.h")
#include "library/version_number.h"
#endif
#ifndef PROCRUSTES_VERSION
#error "PROCRUSTES_VERSION: build with CMake, setup.py or the R package, which read VERSION"
#endif

namespace procrustes {

// major.minor.patch.
constexpr char ReleaseVersion[] = PROCRUSTES_VERSION;

namespace version_detail {
// The release cut before its second dot: the form the program has always shown.
struct Shown {
  char text[sizeof(ReleaseVersion)] = {};
  constexpr Shown() {
    int dots = 0;
    for (std::size_t i = 0; ReleaseVersion[i] != '\0'; ++i) {
      if (ReleaseVersion[i] == '.' && ++dots == 2) break;
      text[i] = ReleaseVersion[i];
    }
  }
};
inline constexpr Shown ShownVersion{};
}  // namespace version_detail

inline constexpr const char* ProgramVersion = version_detail::ShownVersion.text;

}  // namespace procrustes
