#pragma once
// The template after parsing: resolved styles, inputs already substituted,
// lengths in points. Layout works from this and never sees the XML.
#include <array>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace kx4800::platform::typeset::detail {

struct Color {
  double r = 0, g = 0, b = 0;
};

struct Stroke {
  double width = 0;
  Color color;
};

enum class Align { left, center, right };

struct TextStyle {
  std::string family = "sans-serif";
  double size = 10;
  bool bold = false;
  bool italic = false;
  Color color;
  double leading = 5;  // from the baseline of one line to the cap height of the next
  bool justify = false;
  Align align = Align::left;
  bool hyphenate = false;
  bool ligatures = true;
};

struct Inline {
  std::string text;
  TextStyle style;
  bool page_number = false;    // filled in per page (running header and footer)
  bool template_text = false;  // white space collapsed, unlike inputs
};

struct Paragraph {
  std::vector<Inline> content;
  TextStyle style;  // alignment, justification and leading of the whole paragraph
  int line = 0;
};

struct Heading {
  Paragraph text;  // the number already in front
};

struct ListBlock {
  bool numbered = false;
  std::string marker;  // bullet lists
  double indent = 0;
  double marker_gap = 0;
  double item_spacing = 0;
  TextStyle marker_style;
  std::vector<Paragraph> items;
};

struct ColumnWidth {
  enum class Kind { fraction, fixed, percent } kind = Kind::fraction;
  double value = 1;
};

struct Column {
  ColumnWidth width;
  Align align = Align::left;
};

struct Edges {
  std::optional<Stroke> top, right, bottom, left;
};

struct Cell {
  Paragraph content;
  std::optional<Color> fill;
  Edges strokes;          // drawn over the table's own lines
  double min_height = 0;  // of the content, inside the insets
};

struct Row {
  std::vector<Cell> cells;
  bool header = false;  // repeated at the top of every page the table continues on
};

struct Table {
  std::vector<Column> columns;
  std::vector<Row> rows;
  ColumnWidth width{ColumnWidth::Kind::percent, 100};
  double inset_x = 0;
  double inset_y = 0;
  std::optional<Stroke> stroke;
};

struct Image {
  std::string name;
  std::span<const unsigned char> bytes;
  double width = 0;
  Align align = Align::left;
};

struct Rule {
  double thickness = 0;
  Color color;
};

struct Space {
  double height = 0;
};

struct PageBreak {};

struct Spacing {
  double above = 0;
  double below = 0;
  double pull_before = 0;  // taken off the gap to the block before
  double pull_after = 0;   // taken off the gap to the block after
};

struct Block {
  std::variant<Paragraph, Heading, ListBlock, Table, Image, Rule, Space, PageBreak> content;
  Spacing spacing;
  int line = 0;
};

struct PageSetup {
  double width = 595.2756;  // A4
  double height = 841.8898;
  double margin_top = 72, margin_bottom = 72, margin_left = 72, margin_right = 72;
  double header_gap = 0;  // from the header's bottom to the text area
  double footer_gap = 0;  // from the text area to the footer's top
};

struct Template {
  PageSetup page;
  std::array<std::vector<Block>, 2> header;  // [0] odd pages, [1] even pages
  std::array<std::vector<Block>, 2> footer;
  std::vector<Block> body;
};

}  // namespace kx4800::platform::typeset::detail
