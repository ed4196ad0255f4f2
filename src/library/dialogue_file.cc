// The dialogue's reader behind the library's boundary.
#include "library/dialogue_file.h"

#include <cstddef>
#include <cstdint>
#include <utility>

#include "library/configuration_reader.h"
#include "matrix/storage.h"
#include "library/call_guard.h"
#include "system/run_error.h"
#include "system/text_file.h"

namespace procrustes {

// Reads one n by p configuration from a file into a 1-based Matrix inside GuardedCall, then copies
// it row by row into the flat values of the Configuration it returns. Both counts are checked
// before the file is touched, and the warnings gathered in the call's state are handed over last.
Configuration ReadDialogueConfiguration(const std::string& path, int n, int p,
                                        std::vector<std::string>* warnings,
                                        const std::atomic<bool>* interrupt) {
  // The upper limit is tested first, so n = 7000 with p = 0 is reported as too large.
  if (n > DialogueMostCount || p > DialogueMostCount)
    throw Error(HeapOverflow, "ReadConfigurations", "n or p above 6552 cannot be analysed");
  if (n < 1 || p < 1)
    throw Error(InvalidNumericFormat, "ReadConfigurations",
                "n and p must be 1 or more, not " + std::to_string(n) + " and " + std::to_string(p));
  Configuration c;
  c.rows = n;
  c.columns = p;
  c.name = path;
  CallState state;
  state.interrupt = interrupt;
  GuardedCall(state, [&] {
    // Cleared so that a code left by an earlier read can't carry over into this one.
    PendingIoError = 0;
    const auto rows = static_cast<int>(n), columns = static_cast<int>(p);
    Matrix first = nullptr;
    AllocMatrix(first, rows, columns);
    // Named as the first of the dialogue's pair, as its words have always been.
    ReadConfiguration(path, "the reference configuration", rows, columns, first);
    // Widened before multiplying, so the product is not formed in int.
    c.values.resize(static_cast<std::size_t>(n) * static_cast<std::size_t>(p));
    // The matrix counts from 1 and values from 0: with p = 3, first[2][1] lands at index 3.
    for (int i = 1; i <= n; ++i)
      for (int j = 1; j <= p; ++j)
        c.values[static_cast<std::size_t>(i - 1) * static_cast<std::size_t>(p) +
                 static_cast<std::size_t>(j - 1)] = first[i][j];
    FreeMatrix(first, rows, columns);
  });
  // Reached only when nothing has thrown; until then the caller's list keeps its old contents.
  if (warnings != nullptr) *warnings = std::move(state.warnings);
  return c;
}

}  // namespace procrustes
