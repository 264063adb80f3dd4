#pragma once
#include <string>
#include <vector>

namespace kx4800::platform::typeset {

// One finding about a template: what is wrong, and where in the main file.
struct Diagnostic {
  std::string message;
  int line = 0;  // 1-based line of the main file; 0 where no position applies

  bool operator==(const Diagnostic&) const = default;
};

// Why compiling produced no document: the template's faults as diagnostics,
// or, when there are none, the engine's own message (a missing file, a font
// that cannot be read).
struct CompileFailure {
  std::vector<Diagnostic> diagnostics;
  std::string message;
};

}  // namespace kx4800::platform::typeset
