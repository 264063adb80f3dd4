/*
 * Builds a Pango layout from styled inline runs and measures it line by line for page layout.
 * create sets up a Cairo font map bound to the FontSet's fontconfig configuration, at a resolution
 * where one unit is one point, with hinting and glyph rounding off so positions stay in unrounded
 * points. shape joins the runs into one UTF-8 string with one attribute span per run, wraps and
 * aligns it, then walks each line to record its offset, its tallest cap height and any glyph
 * marked unknown, which becomes a diagnostic. Cap-height ratios are cached per font inside the
 * shaper and reused on later shapes.
 */
#include "text_shaper.hpp"

#include <fmt/format.h>
#include <fontconfig/fontconfig.h>
#include <hb-ot.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include <algorithm>
#include <set>

namespace kx4800::platform::typeset::detail {
namespace {

// Maps a 0..1 colour component to Pango's 16-bit range, clamping out-of-range values first and
// rounding to nearest: 0.5 gives 32767.5 + 0.5, truncated to 32768.
guint16 channel(double value) { return static_cast<guint16>(std::clamp(value, 0.0, 1.0) * 65535.0 + 0.5); }

// Start and end are byte offsets into the joined UTF-8 text, not character counts; the list takes
// over the attribute once inserted.
void add(PangoAttrList* list, PangoAttribute* attribute, guint start, guint end) {
  attribute->start_index = start;
  attribute->end_index = end;
  pango_attr_list_insert(list, attribute);
}

// Applies each property of one run's style over [start, end). Size is absolute, so with the 72
// resolution it is in points, rounded to Pango units: 10.5pt gives 10752. The font-feature
// attribute is added only when ligatures are off.
void add_style(PangoAttrList* list, const TextStyle& style, guint start, guint end) {
  add(list, pango_attr_family_new(style.family.c_str()), start, end);
  add(list, pango_attr_size_new_absolute(static_cast<int>(style.size * PANGO_SCALE + 0.5)), start, end);
  add(list, pango_attr_weight_new(style.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL), start, end);
  add(list, pango_attr_style_new(style.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL), start, end);
  add(list, pango_attr_foreground_new(channel(style.color.r), channel(style.color.g), channel(style.color.b)),
      start, end);
  add(list, pango_attr_insert_hyphens_new(style.hyphenate), start, end);
  if (!style.ligatures) add(list, pango_attr_font_features_new("liga=0, clig=0"), start, end);
}

// Left, and any value outside the three listed, maps to PANGO_ALIGN_LEFT; justification is set
// separately in shape.
PangoAlignment pango_alignment(Align align) {
  switch (align) {
    case Align::center:
      return PANGO_ALIGN_CENTER;
    case Align::right:
      return PANGO_ALIGN_RIGHT;
    case Align::left:
      break;
  }
  return PANGO_ALIGN_LEFT;
}

}  // namespace

// Sums every line's cap height and adds one leading per gap, so two lines with caps 7 and 8 and
// leading 14 give 7 + 8 + 14 = 29.
double ShapedText::height(double leading) const {
  if (lines.empty()) return 0;
  double total = 0;
  for (const TextLine& line : lines) total += line.cap;
  return total + leading * static_cast<double>(lines.size() - 1);
}

std::expected<TextShaper, std::string> TextShaper::create(const FontSet& fonts) {
  // Fonts and font map refer to each other until the map is shut down.
  std::shared_ptr<PangoFontMap> font_map(pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT),
                                         [](PangoFontMap* map) {
                                           // The map is shut down before its reference is dropped,
                                           // so the mutual references between fonts and map are
                                           // released; the shared_ptr lets shaped text keep the
                                           // map alive after the shaper is gone.
                                           pango_fc_font_map_shutdown(PANGO_FC_FONT_MAP(map));
                                           g_object_unref(map);
                                         });
  pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(font_map.get()), fonts.config());  // takes a reference
  pango_cairo_font_map_set_resolution(PANGO_CAIRO_FONT_MAP(font_map.get()), 72);    // one unit is one point

  GObjectPtr<PangoContext> context(pango_font_map_create_context(font_map.get()));
  // Metric and outline hinting are off and glyph positions unrounded, so measured widths are not
  // snapped to whole units.
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  pango_cairo_context_set_font_options(context.get(), options);
  cairo_font_options_destroy(options);
  pango_context_set_round_glyph_positions(context.get(), FALSE);
  return TextShaper(std::move(font_map), std::move(context));
}

// Caches one cap-height ratio per font and holds a reference to each cached font, so the pointer
// used as key stays alive for the cache's lifetime. The ratio is the OpenType cap height over the
// HarfBuzz y scale, or 0.7 when the font records none or the scale is zero; the result is the
// ratio times the font's absolute size in points, e.g. 0.7 at 10pt gives 7.
double TextShaper::cap_height(PangoFont* font) {
  auto it = cap_ratio_.find(font);
  if (it == cap_ratio_.end()) {
    hb_font_t* hb = pango_font_get_hb_font(font);
    int x_scale = 0, y_scale = 0;
    hb_font_get_scale(hb, &x_scale, &y_scale);
    hb_position_t cap = 0;
    double ratio = 0.7;  // fonts without a recorded cap height
    if (y_scale != 0 && hb_ot_metrics_get_position(hb, HB_OT_METRICS_TAG_CAP_HEIGHT, &cap) && cap > 0)
      ratio = static_cast<double>(cap) / y_scale;
    it = cap_ratio_.emplace(font, std::pair{GObjectPtr<PangoFont>(PANGO_FONT(g_object_ref(font))), ratio})
             .first;
  }
  PangoFontDescription* description = pango_font_describe_with_absolute_size(font);
  const double size = static_cast<double>(pango_font_description_get_size(description)) / PANGO_SCALE;
  pango_font_description_free(description);
  return it->second.second * size;
}

ShapedText TextShaper::shape(const std::vector<Inline>& content, const TextStyle& paragraph, double width,
                             int source_line, std::vector<Diagnostic>& diagnostics) {
  std::string text;
  PangoAttrList* attributes = pango_attr_list_new();
  // Runs with empty text add nothing and get no attributes, which would otherwise span zero bytes.
  for (const Inline& part : content) {
    const auto start = static_cast<guint>(text.size());
    text += part.text;
    if (text.size() > start) add_style(attributes, part.style, start, static_cast<guint>(text.size()));
  }
  ShapedText shaped;
  shaped.layout = shared_gobject(pango_layout_new(context_.get()));
  PangoLayout* layout = shaped.layout.get();
  pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
  pango_layout_set_attributes(layout, attributes);
  // The layout keeps its own reference to the list, so the local one is released right away.
  pango_attr_list_unref(attributes);
  // Without a positive width the layout is not wrapped, and only explicit line breaks start new
  // lines.
  if (width > 0) pango_layout_set_width(layout, static_cast<int>(width * PANGO_SCALE));
  pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
  pango_layout_set_alignment(layout, pango_alignment(paragraph.align));
  pango_layout_set_justify(layout, paragraph.justify);
  // Empty text returns a layout with no lines and zero width, so height() gives 0.
  if (text.empty()) return shaped;

  std::set<gunichar> missing;
  // Pango ends the text at a NUL, which would drop the rest without a word.
  if (text.find('\0') != std::string::npos) missing.insert(0);
  // Visits every layout line, storing its logical x offset (nonzero for centred or right-aligned
  // text) and the largest cap height among its runs.
  PangoLayoutIter* iter = pango_layout_get_iter(layout);
  do {
    PangoLayoutLine* line = pango_layout_iter_get_line_readonly(iter);
    PangoRectangle logical;
    pango_layout_iter_get_line_extents(iter, nullptr, &logical);
    TextLine entry{line, static_cast<double>(logical.x) / PANGO_SCALE, 0};
    for (GSList* r = line->runs; r != nullptr; r = r->next) {
      const auto* run = static_cast<PangoLayoutRun*>(r->data);
      entry.cap = std::max(entry.cap, cap_height(run->item->analysis.font));
      for (int g = 0; g < run->glyphs->num_glyphs; ++g) {
        const PangoGlyph glyph = run->glyphs->glyphs[g].glyph;
        // A glyph Pango could not map carries the unknown flag with the character in the remaining
        // bits; the set keeps each character once, in ascending order.
        if ((glyph & PANGO_GLYPH_UNKNOWN_FLAG) != 0) missing.insert(glyph & ~PANGO_GLYPH_UNKNOWN_FLAG);
      }
    }
    shaped.width = std::max(shaped.width, static_cast<double>(logical.width) / PANGO_SCALE);
    shaped.lines.push_back(entry);
  } while (pango_layout_iter_next_line(iter));
  pango_layout_iter_free(iter);

  // One diagnostic per distinct missing character, all against the same source line; the {:04X}
  // pads short code points, so NUL reads U+0000.
  for (gunichar c : missing)
    diagnostics.push_back(
        {fmt::format("no embedded font has the character U+{:04X}", static_cast<unsigned>(c)), source_line});
  return shaped;
}

}  // namespace kx4800::platform::typeset::detail
