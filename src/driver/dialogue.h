// The program driver: banner, six questions, reading, analysis, closing line.
#pragma once

namespace procrustes {

// One whole run; returns only through TerminateProgram.
[[noreturn]] void RunProgram();

}  // namespace procrustes
