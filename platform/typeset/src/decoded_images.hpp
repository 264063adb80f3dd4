#pragma once
// PNG files decoded once per process. The files are read-only, so every
// render wraps the same pixels in a cairo surface of its own and shares
// nothing else.
#include <cairo.h>

#include <memory>
#include <span>

namespace kx4800::platform::typeset::detail {

// A new surface over the decoded pixels of `png`; null when it is not a PNG.
std::shared_ptr<cairo_surface_t> png_surface(std::span<const unsigned char> png);

}  // namespace kx4800::platform::typeset::detail
