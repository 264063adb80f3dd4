#pragma once
// Laid-out material: slices (unbreakable strips of a block) and the pages
// they end up on.
#include <cairo.h>

#include <functional>
#include <vector>

#include "model.hpp"

namespace kx4800::platform::typeset::detail {

// Draws at (x, y), the top-left corner of the slice.
using Draw = std::function<void(cairo_t*, double x, double y)>;

struct Slice {
  double height = 0;
  double gap_before = 0;  // within its block; dropped at the top of a page
  bool keep_with_next = false;
  Draw draw;
};

struct LaidBlock {
  enum class Kind { content, space, page_break } kind = Kind::content;
  std::vector<Slice> slices;
  std::vector<Slice> repeat;  // placed again at the top of every page the block continues on
  Spacing spacing;
  double space = 0;
  int line = 0;
};

struct Placed {
  Draw draw;
  double x = 0, y = 0;
};

struct Page {
  std::vector<Placed> items;
};

}  // namespace kx4800::platform::typeset::detail
