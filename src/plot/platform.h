// The thin layer over POSIX for procrustes-plot: every POSIX call of the plot program is made here
// (it is a program of its own and does not link the engine's system layer).
#pragma once

#include <string>

namespace procrustes::plot {

// What an output name leads to, found before anything is written.
struct OutputTarget {
  enum Kind { Absent, RegularFile, Folder, NotAFile, DanglingLink, Unreachable } kind = Absent;
  std::string path;       // the file to replace: the name, or where its links end
  unsigned mode = 0;      // the permissions the new file gets
  bool writable = false;  // for a regular file: whether this process may write it
  std::string problem;    // what the system said, when unreachable or not writable
};

OutputTarget InspectOutput(const std::string& name);

// Whether the name leads, through any links, to a regular file; false for a
// pipe or a device such as /dev/stdin, and for a name that leads nowhere.
bool IsRegularFile(const std::string& name);

// Writes the bytes to a new file of a unique name in path's folder, with the given permissions,
// and renames it over path once they are all written and flushed. On failure it removes that new
// file, and only it, and returns false with what the system said in `problem`.
bool ReplaceFile(const std::string& path, const std::string& bytes, unsigned mode,
                 std::string& problem);

}  // namespace procrustes::plot
