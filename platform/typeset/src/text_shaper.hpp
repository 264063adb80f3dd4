#pragma once
// Turns styled inline text into wrapped, shaped lines with Pango, using only
// the fonts of a FontSet. One shaper per compile.
#include <pango/pango.h>

#include <expected>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "gobject_ptr.hpp"
#include "kx4800/platform/typeset/diagnostic.hpp"
#include "kx4800/platform/typeset/font_set.hpp"
#include "model.hpp"

namespace kx4800::platform::typeset::detail {

struct TextLine {
  PangoLayoutLine* line = nullptr;  // owned by the layout
  double x = 0;                     // from the left edge of the text box
  double cap = 0;                   // height above the baseline that counts for spacing
};

struct ShapedText {
  std::shared_ptr<PangoLayout> layout;
  std::vector<TextLine> lines;  // none for empty text
  double width = 0;             // of the widest line

  // Lines stacked with `leading` between them: the first cap height to the last baseline.
  [[nodiscard]] double height(double leading) const;
};

class TextShaper {
 public:
  static std::expected<TextShaper, std::string> create(const FontSet& fonts);

  // Wraps at `width` points (no wrapping when width <= 0). Characters that no
  // font has are reported in `diagnostics` against `source_line`.
  ShapedText shape(const std::vector<Inline>& content, const TextStyle& paragraph, double width,
                   int source_line, std::vector<Diagnostic>& diagnostics);

  // Shaped text refers to the font map; whoever keeps shaped text keeps this.
  [[nodiscard]] std::shared_ptr<PangoFontMap> font_map() const { return font_map_; }

 private:
  TextShaper(std::shared_ptr<PangoFontMap> font_map, GObjectPtr<PangoContext> context)
      : font_map_(std::move(font_map)), context_(std::move(context)) {}
  double cap_height(PangoFont* font);

  std::shared_ptr<PangoFontMap> font_map_;
  GObjectPtr<PangoContext> context_;
  std::map<PangoFont*, std::pair<GObjectPtr<PangoFont>, double>> cap_ratio_;
};

}  // namespace kx4800::platform::typeset::detail
