// The dialogue: banner, six questions, reading, analysis, closing line.
#pragma once

namespace procrustes {

// One whole run; it ends through TerminateProgram, or throws the Error that
// main reports (TerminateOnFailure).
[[noreturn]] void RunProgram();

}  // namespace procrustes
