#pragma once
#include <optional>
#include <string>
#include <vector>

#include "kx4800/platform/typeset/diagnostic.hpp"
#include "kx4800/platform/typeset/engine.hpp"
#include "model.hpp"

namespace kx4800::platform::typeset::detail {

struct ParseResult {
  Template document;
  std::vector<Diagnostic> diagnostics;
  std::optional<std::string> fatal;  // a file the template names that is not there
};

// Reads the main file into the model, substituting inputs and template values.
ParseResult parse_template(const Sources& sources, const Inputs& inputs);

}  // namespace kx4800::platform::typeset::detail
