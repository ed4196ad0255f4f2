// The program's version, as the banner, --version and the JSON document give it.
#pragma once

namespace procrustes {

constexpr char ProgramVersion[] = "1.0";

}  // namespace procrustes
