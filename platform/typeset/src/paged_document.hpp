#pragma once
#include <pango/pango.h>

#include <memory>
#include <vector>

#include "kx4800/platform/typeset/engine.hpp"
#include "model.hpp"
#include "page.hpp"

namespace kx4800::platform::typeset {

// The compiled document: the page setup, the placed items of each page, and the font map the
// pages' drawing relies on.
struct PagedDocument::Impl {
  std::shared_ptr<PangoFontMap> font_map;  // outlives the pages' text
  detail::PageSetup setup;
  std::vector<detail::Page> pages;
};

}  // namespace kx4800::platform::typeset
