// The words of a front end's messages on standard error, as the engine forms its own.
#pragma once

#include <string>

#include "system/run_error.h"

namespace procrustes {

// Text from a user (a file or row name, a value, an answer) in double quotes,
// every byte that could act on a terminal or break the line made visible.
std::string Quoted(const std::string& text);
// "procrustes: warning: ..." on standard error; the run goes on, its outcome unchanged.
void Warn(const std::string& text);
// Inside a catch: the failure being handled as an Error (a container's shortage
// as 203); anything else is thrown on. A front end's one conversion.
Error CaughtFailure();

}  // namespace procrustes
