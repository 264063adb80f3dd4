#pragma once
// Lays out one block at a given width into slices.
#include <cairo.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kx4800/platform/typeset/diagnostic.hpp"
#include "model.hpp"
#include "page.hpp"
#include "text_shaper.hpp"

namespace kx4800::platform::typeset::detail {

class BlockLayout {
 public:
  BlockLayout(TextShaper& shaper, std::vector<Diagnostic>& diagnostics)
      : shaper_(shaper), diagnostics_(diagnostics) {}

  // `page_number` replaces the page-number marks (running header and footer).
  LaidBlock lay_out(const Block& block, double width, int page_number = 0);

 private:
  std::vector<Slice> paragraph(const Paragraph& paragraph, double width, double x_offset, int page_number);
  LaidBlock list(const ListBlock& list, double width);
  LaidBlock table(const Table& table, double width, int line);
  LaidBlock image(const Image& image, double width, int line);
  std::shared_ptr<cairo_surface_t> decode(const Image& image, int line);

  TextShaper& shaper_;
  std::vector<Diagnostic>& diagnostics_;
  std::map<std::string, std::shared_ptr<cairo_surface_t>>
      images_;  // one surface per file, shared by all pages
};

}  // namespace kx4800::platform::typeset::detail
