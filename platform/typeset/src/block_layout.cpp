/*
 * Turns parsed blocks into LaidBlocks whose Slices are measured but not yet placed. Each slice
 * carries its height, the gap before it and a draw closure that is called later with the slice's
 * top-left position. Text is shaped through shaper_, and the ShapedText and image surfaces are
 * held by shared_ptr inside the closures, so they stay alive after layout returns. Oversized
 * tables or images and unreadable PNG files are appended to diagnostics_ with the template line
 * rather than stopping the layout. Decoded images are cached by name in images_.
 */
#include "block_layout.hpp"

#include "decoded_images.hpp"

#include <fmt/format.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cstring>
#include <numeric>

namespace kx4800::platform::typeset::detail {
namespace {

// Takes the content by value and fills every page-number part with the given number, so the
// caller's content is left unchanged.
std::vector<Inline> with_page_number(std::vector<Inline> content, int page_number) {
  for (Inline& part : content)
    if (part.page_number) part.text = std::to_string(page_number);
  return content;
}

void draw_text_line(cairo_t* cr, const TextLine& line, double x, double baseline) {
  cairo_move_to(cr, x + line.x, baseline);
  pango_cairo_show_layout_line(cr, line.line);
}

// Draws the lines of `text` with their cap heights and `leading`, starting at top.
void draw_text(cairo_t* cr, const ShapedText& text, double leading, double x, double top) {
  // Each baseline lies one cap height below the previous baseline plus leading. For example, caps
  // of 8 and leading 4 put the baselines at top+8 and top+20.
  double y = top;
  for (std::size_t i = 0; i < text.lines.size(); ++i) {
    if (i > 0) y += leading;
    y += text.lines[i].cap;
    draw_text_line(cr, text.lines[i], x, y);
  }
}

void stroke_line(cairo_t* cr, const Stroke& stroke, double x0, double y0, double x1, double y1) {
  // A zero or negative width draws nothing. Square caps extend both ends by half the width, so
  // lines meeting at a cell corner close it.
  if (stroke.width <= 0) return;
  cairo_set_source_rgb(cr, stroke.color.r, stroke.color.g, stroke.color.b);
  cairo_set_line_width(cr, stroke.width);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_SQUARE);
  cairo_move_to(cr, x0, y0);
  cairo_line_to(cr, x1, y1);
  cairo_stroke(cr);
}

}  // namespace

LaidBlock BlockLayout::lay_out(const Block& block, double width, int page_number) {
  LaidBlock laid;
  laid.spacing = block.spacing;
  laid.line = block.line;
  std::visit(
      [&](const auto& content) {
        using T = std::decay_t<decltype(content)>;
        if constexpr (std::is_same_v<T, Paragraph>) {
          laid.slices = paragraph(content, width, 0, page_number);
        } else if constexpr (std::is_same_v<T, Heading>) {
          laid.slices = paragraph(content.text, width, 0, page_number);
          for (Slice& slice : laid.slices) slice.keep_with_next = true;  // never the last line of a page
        } else if constexpr (std::is_same_v<T, ListBlock>) {
          laid.slices = list(content, width).slices;
        } else if constexpr (std::is_same_v<T, Table>) {
          LaidBlock t = table(content, width, block.line);
          laid.slices = std::move(t.slices);
          laid.repeat = std::move(t.repeat);
        } else if constexpr (std::is_same_v<T, Image>) {
          laid.slices = image(content, width, block.line).slices;
        } else if constexpr (std::is_same_v<T, Rule>) {
          laid.slices.push_back(
              Slice{content.thickness, 0, false, [rule = content, width](cairo_t* cr, double x, double y) {
                      cairo_set_source_rgb(cr, rule.color.r, rule.color.g, rule.color.b);
                      cairo_rectangle(cr, x, y, width, rule.thickness);
                      cairo_fill(cr);
                    }});
        } else if constexpr (std::is_same_v<T, Space>) {
          // Space and page breaks produce no slices; only kind, and for Space the height, tells
          // the caller what to do.
          laid.kind = LaidBlock::Kind::space;
          laid.space = content.height;
        } else {
          laid.kind = LaidBlock::Kind::page_break;
        }
      },
      block.content);
  return laid;
}

std::vector<Slice> BlockLayout::paragraph(const Paragraph& paragraph, double width, double x_offset,
                                          int page_number) {
  // All of this paragraph's slices share the shaped text, one slice per line, so a page may end
  // between any two lines.
  auto text =
      std::make_shared<ShapedText>(shaper_.shape(with_page_number(paragraph.content, page_number),
                                                 paragraph.style, width, paragraph.line, diagnostics_));
  std::vector<Slice> slices;
  for (std::size_t i = 0; i < text->lines.size(); ++i) {
    const double cap = text->lines[i].cap;
    // Only the first line has no gap before it. Each line is drawn on a baseline one cap below the
    // slice top, shifted by x_offset for list items.
    slices.push_back(Slice{cap, i == 0 ? 0 : paragraph.style.leading, false,
                           [text, i, cap, x_offset](cairo_t* cr, double x, double y) {
                             draw_text_line(cr, text->lines[i], x + x_offset, y + cap);
                           }});
  }
  return slices;
}

LaidBlock BlockLayout::list(const ListBlock& list, double width) {
  std::vector<std::shared_ptr<ShapedText>> markers;
  double marker_width = 0;
  for (std::size_t i = 0; i < list.items.size(); ++i) {
    const std::string text = list.numbered ? fmt::format("{}.", i + 1) : list.marker;
    markers.push_back(std::make_shared<ShapedText>(shaper_.shape(
        {Inline{text, list.marker_style}}, list.marker_style, 0, list.items[i].line, diagnostics_)));
    marker_width = std::max(marker_width, markers.back()->width);
  }
  const double text_x = list.indent + marker_width + list.marker_gap;
  LaidBlock laid;
  for (std::size_t i = 0; i < list.items.size(); ++i) {
    std::vector<Slice> lines = paragraph(list.items[i], width - text_x, text_x, 0);
    // An item that shapes to no lines is left out, together with its marker.
    if (lines.empty()) continue;
    if (i > 0) lines.front().gap_before = list.item_spacing;
    // The marker sits on the baseline of the item's first line.
    const double marker_x = list.indent + (list.numbered ? marker_width - markers[i]->width : 0);
    // The first line's draw is wrapped so that the marker is drawn together with that line. cap is
    // that slice's height, which paragraph set to the line's cap.
    lines.front().draw = [first = std::move(lines.front().draw), marker = markers[i], marker_x,
                          cap = lines.front().height](cairo_t* cr, double x, double y) {
      first(cr, x, y);
      if (!marker->lines.empty()) draw_text_line(cr, marker->lines.front(), x + marker_x, y + cap);
    };
    for (Slice& line : lines) laid.slices.push_back(std::move(line));
  }
  return laid;
}

LaidBlock BlockLayout::table(const Table& table, double width, int line) {
  LaidBlock laid;
  // Percent is of the available width, e.g. 50 percent of 400 gives 200; a table with neither a
  // fixed nor a percent width takes all of it.
  const double table_width = table.width.kind == ColumnWidth::Kind::percent ? width * table.width.value / 100
                             : table.width.kind == ColumnWidth::Kind::fixed ? table.width.value
                                                                            : width;
  if (table_width > width + 0.01) diagnostics_.push_back({"the table is wider than the text", line});

  // Fixed and percentage columns first; fractions share what is left.
  std::vector<double> widths(table.columns.size(), 0);
  double taken = 0, fractions = 0;
  for (std::size_t c = 0; c < table.columns.size(); ++c) {
    const ColumnWidth& w = table.columns[c].width;
    if (w.kind == ColumnWidth::Kind::fixed) widths[c] = w.value;
    if (w.kind == ColumnWidth::Kind::percent) widths[c] = table_width * w.value / 100;
    if (w.kind == ColumnWidth::Kind::fraction) fractions += w.value;
    taken += widths[c];
  }
  if (taken > table_width + 0.01)
    diagnostics_.push_back({"the table's columns are wider than the table", line});
  const double rest = std::max(0.0, table_width - taken);
  for (std::size_t c = 0; c < table.columns.size(); ++c)
    if (table.columns[c].width.kind == ColumnWidth::Kind::fraction)
      widths[c] = rest * table.columns[c].width.value / fractions;
  std::vector<double> lefts(widths.size() + 1, 0);
  // lefts[c] is the left edge of column c and the last entry is the right edge of the last column;
  // widths 100 and 50 give 0, 100, 150.
  std::partial_sum(widths.begin(), widths.end(), lefts.begin() + 1);

  const std::optional<Stroke> grid = table.stroke;
  for (std::size_t r = 0; r < table.rows.size(); ++r) {
    const Row& row = table.rows[r];
    // Cells beyond the declared columns are ignored, and a row with fewer cells draws only those
    // it has.
    const std::size_t columns = std::min(row.cells.size(), widths.size());
    struct CellText {
      std::shared_ptr<ShapedText> text;
      double leading;
    };
    std::vector<CellText> texts;
    double content = 0;
    for (std::size_t c = 0; c < columns; ++c) {
      const Cell& cell = row.cells[c];
      auto text = std::make_shared<ShapedText>(shaper_.shape(cell.content.content, cell.content.style,
                                                             widths[c] - 2 * table.inset_x, cell.content.line,
                                                             diagnostics_));
      // The row is as tall as its tallest cell text or largest min_height, plus the inset at top
      // and bottom.
      content = std::max({content, text->height(cell.content.style.leading), cell.min_height});
      texts.push_back({std::move(text), cell.content.style.leading});
    }
    const double height = content + 2 * table.inset_y;
    // Where the row above drew a line of its own, the grid line is not drawn over it.
    std::vector<bool> top_taken(columns, false);
    if (r > 0)
      for (std::size_t c = 0; c < columns && c < table.rows[r - 1].cells.size(); ++c)
        top_taken[c] = table.rows[r - 1].cells[c].strokes.bottom.has_value();

    // The row, texts and edge data are captured by value, so the closure does not refer back to
    // the table or to these locals.
    Slice slice{height, 0, row.header,
                [row, texts, lefts, height, grid, top_taken, columns, inset_x = table.inset_x,
                 inset_y = table.inset_y](cairo_t* cr, double x, double y) {
                  // Fills and text for every cell come first, then all strokes, so no cell's fill
                  // covers a neighbour's line.
                  for (std::size_t c = 0; c < columns; ++c) {
                    if (const auto& fill = row.cells[c].fill) {
                      cairo_set_source_rgb(cr, fill->r, fill->g, fill->b);
                      cairo_rectangle(cr, x + lefts[c], y, lefts[c + 1] - lefts[c], height);
                      cairo_fill(cr);
                    }
                    draw_text(cr, *texts[c].text, texts[c].leading, x + lefts[c] + inset_x, y + inset_y);
                  }
                  for (std::size_t c = 0; c < columns; ++c) {
                    const double x0 = x + lefts[c], x1 = x + lefts[c + 1], y1 = y + height;
                    const Edges& own = row.cells[c].strokes;
                    if (grid) {
                      // The grid draws an edge only where the cell sets none of its own. A top
                      // edge is also skipped where the row above set a bottom stroke.
                      if (!top_taken[c] && !own.top) stroke_line(cr, *grid, x0, y, x1, y);
                      if (!own.bottom) stroke_line(cr, *grid, x0, y1, x1, y1);
                      if (!own.left) stroke_line(cr, *grid, x0, y, x0, y1);
                      if (!own.right) stroke_line(cr, *grid, x1, y, x1, y1);
                    }
                    if (own.top) stroke_line(cr, *own.top, x0, y, x1, y);
                    if (own.bottom) stroke_line(cr, *own.bottom, x0, y1, x1, y1);
                    if (own.left) stroke_line(cr, *own.left, x0, y, x0, y1);
                    if (own.right) stroke_line(cr, *own.right, x1, y, x1, y1);
                  }
                }};
    if (row.header) laid.repeat.push_back(slice);
    laid.slices.push_back(std::move(slice));
  }
  return laid;
}

std::shared_ptr<cairo_surface_t> BlockLayout::decode(const Image& image, int line) {
  // Failures are cached too, as a null surface, so a file that is not a PNG is reported only once
  // per name.
  if (auto it = images_.find(image.name); it != images_.end()) return it->second;
  std::shared_ptr<cairo_surface_t> surface = png_surface(image.bytes);
  if (!surface) diagnostics_.push_back({fmt::format("file \"{}\" is not a PNG image", image.name), line});
  images_[image.name] = surface;
  return surface;
}

LaidBlock BlockLayout::image(const Image& image, double width, int line) {
  LaidBlock laid;
  if (image.bytes.empty()) return laid;  // the missing file is reported by the parser
  auto surface = decode(image, line);
  if (!surface) return laid;
  const double pixels_wide = cairo_image_surface_get_width(surface.get());
  const double pixels_high = cairo_image_surface_get_height(surface.get());
  // The image keeps its aspect ratio: 200 by 100 pixels at width 50 gives scale 0.25 and a slice
  // 25 high.
  const double scale = image.width / pixels_wide;
  const double x_offset = image.align == Align::left     ? 0
                          : image.align == Align::center ? (width - image.width) / 2
                                                         : width - image.width;
  if (image.width > width + 0.01) diagnostics_.push_back({"the image is wider than the text", line});
  laid.slices.push_back(
      Slice{pixels_high * scale, 0, false, [surface, scale, x_offset](cairo_t* cr, double x, double y) {
              cairo_save(cr);
              cairo_translate(cr, x + x_offset, y);
              cairo_scale(cr, scale, scale);
              cairo_set_source_surface(cr, surface.get(), 0, 0);
              cairo_paint(cr);
              cairo_restore(cr);
            }});
  return laid;
}

}  // namespace kx4800::platform::typeset::detail
