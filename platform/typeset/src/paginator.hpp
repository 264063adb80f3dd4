#pragma once
// Places the body's slices on pages, then the running header and footer of
// each page.
#include <vector>

#include "block_layout.hpp"
#include "model.hpp"
#include "page.hpp"

namespace kx4800::platform::typeset::detail {

std::vector<Page> paginate(const Template& document, BlockLayout& layout,
                           std::vector<Diagnostic>& diagnostics);

}  // namespace kx4800::platform::typeset::detail
