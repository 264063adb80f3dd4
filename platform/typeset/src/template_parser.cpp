/*
 * Parses the XML template into the layout model. run parses with tinyxml2, reads the styles,
 * template values and page setup first so they apply wherever they appear in the file, then reads
 * header, footer and body in file order. Attributes are resolved in layers: kind styles, then the
 * named style, then the element's own attributes, with text style passed down from parent to
 * child. Problems become diagnostics with line numbers and parsing carries on with fallbacks; only
 * a missing image file sets the single fatal message. Heading counters run through the template in
 * document order.
 */
#include "template_parser.hpp"

#include <fmt/format.h>
#include <tinyxml2.h>

#include <charconv>
#include <cstring>
#include <initializer_list>
#include <map>
#include <set>

#include "values.hpp"

namespace kx4800::platform::typeset::detail {
namespace {

using tinyxml2::XMLElement;
using tinyxml2::XMLNode;

// An attribute value together with the line it came from, so a later parse error can point at it
// even after styles are merged.
struct Attr {
  std::string value;
  int line = 0;
};
using Bag = std::map<std::string, Attr, std::less<>>;

// Every element is checked against this one list; any other attribute name is reported and dropped
// by own_attributes.
const std::set<std::string_view> known_attributes = {
    "name", "style", "value", "key", "level", "kind", "header", "src",
    // text
    "font", "size", "weight", "italic", "color", "leading", "justify", "align", "hyphenate", "ligatures",
    // blocks
    "above", "below", "pull-before", "pull-after", "numbered", "indent", "marker", "marker-gap",
    "item-spacing", "width", "height", "thickness", "inset-x", "inset-y", "stroke", "stroke-top",
    "stroke-right", "stroke-bottom", "stroke-left", "fill", "min-height",
    // page
    "margin-top", "margin-bottom", "margin-left", "margin-right", "header-gap", "footer-gap"};

bool is_xml_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Turns each run of XML white space into one blank: "  a\n b " becomes " a b ".
std::string collapse_whitespace(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (is_xml_space(c)) {
      if (out.empty() || out.back() != ' ') out.push_back(' ');
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// "XML_ERROR_MISMATCHED_ELEMENT" -> "mismatched element"
std::string xml_error_text(const char* name) {
  std::string text = name;
  if (text.starts_with("XML_ERROR_")) text.erase(0, std::strlen("XML_ERROR_"));
  for (char& c : text) c = c == '_' ? ' ' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// One Parser serves one parse: finish moves the result and diagnostics out, so run is meant to be
// called once.
class Parser {
 public:
  Parser(const Sources& sources, const Inputs& inputs) : sources_(sources), inputs_(inputs) {}

  ParseResult run() {
    // White space is preserved so text nodes reach collapse_whitespace unchanged, which lets
    // blanks at element boundaries be handled by append_template_text.
    tinyxml2::XMLDocument xml(true, tinyxml2::PRESERVE_WHITESPACE);
    if (xml.Parse(sources_.main.data(), sources_.main.size()) != tinyxml2::XML_SUCCESS) {
      error(xml.ErrorLineNum(), fmt::format("XML error: {}", xml_error_text(xml.ErrorName())));
      return finish();
    }
    const XMLElement* root = xml.RootElement();
    if (root == nullptr || std::string_view(root->Name()) != "template") {
      error(root ? root->GetLineNum() : 1, "the root element must be <template>");
      return finish();
    }
    // Read before the loop, so a <style> placed after <body> still applies to the body.
    read_settings(*root);
    for (const XMLElement* e = root->FirstChildElement(); e; e = e->NextSiblingElement()) {
      const std::string_view name = e->Name();
      if (name == "header")
        read_running(*e, result_.document.header);
      else if (name == "footer")
        read_running(*e, result_.document.footer);
      else if (name == "body")
        read_blocks(*e, root_text_, result_.document.body);
      else if (name != "page" && name != "style" && name != "let")
        unknown_element(*e);
    }
    return finish();
  }

 private:
  ParseResult finish() {
    result_.diagnostics = std::move(diagnostics_);
    return std::move(result_);
  }

  void error(int line, std::string message) { diagnostics_.push_back({std::move(message), line}); }
  void unknown_element(const XMLElement& e) {
    error(e.GetLineNum(), fmt::format("unknown element <{}>", e.Name()));
  }

  // --- attributes and styles ---------------------------------------------

  Bag own_attributes(const XMLElement& e) {
    // Unknown attributes are reported and left out of the bag, so they never reach style merging.
    Bag bag;
    for (const tinyxml2::XMLAttribute* a = e.FirstAttribute(); a; a = a->Next()) {
      if (!known_attributes.contains(a->Name())) {
        error(a->GetLineNum(), fmt::format("unknown attribute \"{}\" on <{}>", a->Name(), e.Name()));
        continue;
      }
      bag[a->Name()] = Attr{a->Value(), a->GetLineNum()};
    }
    return bag;
  }

  // The element's kind styles (those that exist), then its named style, then
  // its own attributes; later ones win.
  Bag resolve(const XMLElement& e, std::initializer_list<std::string_view> kinds, Bag bag = {}) {
    // The optional bag is a base the layers are laid over: read_row passes the row's resolved
    // attributes so each cell inherits them. An unknown named style is reported and that layer is
    // skipped.
    for (std::string_view kind : kinds)
      if (auto it = styles_.find(kind); it != styles_.end()) overlay(bag, it->second);
    Bag own = own_attributes(e);
    if (auto named = own.find("style"); named != own.end()) {
      if (auto it = styles_.find(named->second.value); it != styles_.end())
        overlay(bag, it->second);
      else
        error(named->second.line, fmt::format("unknown style \"{}\"", named->second.value));
    }
    overlay(bag, own);
    return bag;
  }

  static void overlay(Bag& into, const Bag& from) {
    for (const auto& [key, attr] : from) into[key] = attr;
  }

  template <typename T, typename Parse>
  T get(const Bag& bag, std::string_view key, T fallback, Parse parse) {
    auto it = bag.find(key);
    if (it == bag.end()) return fallback;
    auto value = parse(it->second.value);
    if (!value) {
      error(it->second.line, fmt::format("attribute \"{}\": {}", key, value.error()));
      return fallback;
    }
    return *value;
  }
  double length(const Bag& bag, std::string_view key, double fallback) {
    return get(bag, key, fallback, parse_length);
  }
  bool flag(const Bag& bag, std::string_view key, bool fallback) {
    return get(bag, key, fallback, parse_bool);
  }
  Align align(const Bag& bag, std::string_view key, Align fallback) {
    return get(bag, key, fallback, parse_align);
  }
  std::optional<Stroke> stroke(const Bag& bag, std::string_view key) {
    auto it = bag.find(key);
    if (it == bag.end()) return std::nullopt;
    // "none" gives a zero-width stroke rather than nullopt, so a cell can switch off an edge that
    // would otherwise be drawn.
    if (it->second.value == "none") return Stroke{};
    return get(bag, key, std::optional<Stroke>{},
               [](std::string_view text) -> std::expected<std::optional<Stroke>, std::string> {
                 auto s = parse_stroke(text);
                 if (!s) return std::unexpected(s.error());
                 return *s;
               });
  }
  std::optional<Color> color(const Bag& bag, std::string_view key) {
    return get(bag, key, std::optional<Color>{},
               [](std::string_view text) -> std::expected<std::optional<Color>, std::string> {
                 auto c = parse_color(text);
                 if (!c) return std::unexpected(c.error());
                 return *c;
               });
  }

  // Starts from the inherited style and changes only the keys present in the bag. color returns
  // nullopt both when absent and when invalid, so in either case the inherited color stays.
  TextStyle text_style(TextStyle style, const Bag& bag) {
    if (auto it = bag.find("font"); it != bag.end()) style.family = it->second.value;
    style.size = length(bag, "size", style.size);
    style.bold =
        get(bag, "weight", style.bold, [](std::string_view text) -> std::expected<bool, std::string> {
          if (text == "bold") return true;
          if (text == "regular") return false;
          return std::unexpected(fmt::format("\"{}\" is neither bold nor regular", text));
        });
    style.italic = flag(bag, "italic", style.italic);
    style.color = color(bag, "color").value_or(style.color);
    style.leading = length(bag, "leading", style.leading);
    style.justify = flag(bag, "justify", style.justify);
    style.align = align(bag, "align", style.align);
    style.hyphenate = flag(bag, "hyphenate", style.hyphenate);
    style.ligatures = flag(bag, "ligatures", style.ligatures);
    return style;
  }

  // Spacing is not inherited: the element's own value, else the text style's.
  Spacing spacing(const Bag& bag) {
    // above and below fall back to the values in the "text" style and then to 0; the pulls have no
    // such fallback.
    return Spacing{length(bag, "above", length(root_bag_, "above", 0)),
                   length(bag, "below", length(root_bag_, "below", 0)), length(bag, "pull-before", 0),
                   length(bag, "pull-after", 0)};
  }

  // --- settings: page, styles, template values ---------------------------

  void read_settings(const XMLElement& root) {
    // The name is removed from the bag so it is not applied as an attribute; a later style with
    // the same name replaces the earlier one entirely.
    for (const XMLElement* e = root.FirstChildElement("style"); e; e = e->NextSiblingElement("style")) {
      Bag bag = own_attributes(*e);
      auto name = bag.find("name");
      if (name == bag.end()) {
        error(e->GetLineNum(), "<style> needs a name");
        continue;
      }
      const std::string key = name->second.value;
      bag.erase(name);
      styles_[key] = std::move(bag);
    }
    // The "text" style is the root of all text styles and the spacing fallback.
    if (auto it = styles_.find("text"); it != styles_.end()) root_bag_ = it->second;
    root_text_ = text_style(TextStyle{}, root_bag_);

    for (const XMLElement* e = root.FirstChildElement("let"); e; e = e->NextSiblingElement("let")) {
      Bag bag = own_attributes(*e);
      if (!bag.contains("name") || !bag.contains("value")) {
        error(e->GetLineNum(), "<let> needs a name and a value");
        continue;
      }
      // A later <let> with the same name overwrites an earlier one.
      values_[bag["name"].value] = bag["value"].value;
    }

    // Only the first <page> element is read.
    if (const XMLElement* e = root.FirstChildElement("page")) {
      const Bag bag = own_attributes(*e);
      PageSetup& page = result_.document.page;
      // The paper size is applied first, so explicit width and height attributes override it.
      if (auto size = bag.find("size"); size != bag.end()) {
        if (size->second.value == "A4") {
          page.width = 595.2756;
          page.height = 841.8898;
        } else if (size->second.value == "letter") {
          page.width = 612;
          page.height = 792;
        } else {
          error(size->second.line, fmt::format("unknown paper size \"{}\" (A4, letter)", size->second.value));
        }
      }
      page.width = length(bag, "width", page.width);
      page.height = length(bag, "height", page.height);
      page.margin_top = length(bag, "margin-top", page.margin_top);
      page.margin_bottom = length(bag, "margin-bottom", page.margin_bottom);
      page.margin_left = length(bag, "margin-left", page.margin_left);
      page.margin_right = length(bag, "margin-right", page.margin_right);
      page.header_gap = length(bag, "header-gap", 0);
      page.footer_gap = length(bag, "footer-gap", 0);
      // Margins that use up the whole page are reported, but the page setup is kept as given.
      if (page.margin_left + page.margin_right >= page.width ||
          page.margin_top + page.margin_bottom >= page.height)
        error(e->GetLineNum(), "the margins leave no room for text");
    }
  }

  void read_running(const XMLElement& e, std::array<std::vector<Block>, 2>& sides) {
    const XMLElement* odd = e.FirstChildElement("odd");
    const XMLElement* even = e.FirstChildElement("even");
    // Without <odd> or <even>, the same blocks are copied to both sides; when only one of them is
    // given, the other side stays empty.
    if (odd == nullptr && even == nullptr) {
      read_blocks(e, root_text_, sides[0]);
      sides[1] = sides[0];
      return;
    }
    for (const XMLElement* c = e.FirstChildElement(); c; c = c->NextSiblingElement()) {
      const std::string_view name = c->Name();
      if (name == "odd")
        read_blocks(*c, root_text_, sides[0]);
      else if (name == "even")
        read_blocks(*c, root_text_, sides[1]);
      else
        unknown_element(*c);
    }
  }

  // --- blocks ------------------------------------------------------------

  void read_blocks(const XMLElement& parent, const TextStyle& text, std::vector<Block>& out) {
    // Text between blocks is allowed only if it is white space, which collapses to " " or "".
    for (const XMLNode* n = parent.FirstChild(); n; n = n->NextSibling()) {
      if (const auto* t = n->ToText()) {
        if (collapse_whitespace(t->Value()) != " " && !collapse_whitespace(t->Value()).empty())
          error(t->GetLineNum(), fmt::format("text outside a paragraph in <{}>", parent.Name()));
        continue;
      }
      const XMLElement* e = n->ToElement();
      if (e == nullptr) continue;  // comments
      if (auto block = read_block(*e, text)) out.push_back(std::move(*block));
    }
  }

  // text is the inherited style; each block kind layers its own style names on top of it.
  std::optional<Block> read_block(const XMLElement& e, const TextStyle& text) {
    const std::string_view name = e.Name();
    const int line = e.GetLineNum();
    if (name == "p") {
      const Bag bag = resolve(e, {"p"});
      return Block{read_paragraph(e, text_style(text, bag)), spacing(bag), line};
    }
    if (name == "h") return read_heading(e, text);
    if (name == "list") return read_list(e, text);
    if (name == "table") return read_table(e, text);
    if (name == "image") {
      const Bag bag = resolve(e, {"image"});
      Image image;
      image.width = length(bag, "width", 72);
      image.align = align(bag, "align", Align::left);
      if (auto src = bag.find("src"); src == bag.end()) {
        error(line, "<image> needs a src");
      } else if (auto file = sources_.files.find(src->second.value); file == sources_.files.end()) {
        // Only the first missing file is recorded; the block is still returned, with no name or
        // bytes.
        if (!result_.fatal) result_.fatal = fmt::format("file \"{}\" not found", src->second.value);
      } else {
        image.name = src->second.value;
        image.bytes = file->second;
      }
      return Block{std::move(image), spacing(bag), line};
    }
    if (name == "rule") {
      const Bag bag = resolve(e, {"rule"});
      return Block{Rule{length(bag, "thickness", 0.5), color(bag, "color").value_or(text.color)},
                   spacing(bag), line};
    }
    if (name == "space") {
      // Space and page breaks take no spacing; resolve is called only so their attributes are
      // checked.
      const Bag bag = resolve(e, {});
      return Block{Space{length(bag, "height", 0)}, {}, line};
    }
    if (name == "pagebreak") {
      resolve(e, {});
      return Block{PageBreak{}, {}, line};
    }
    unknown_element(e);
    return std::nullopt;
  }

  std::optional<Block> read_heading(const XMLElement& e, const TextStyle& text) {
    Bag own = own_attributes(e);
    int level = 0;
    if (auto it = own.find("level"); it != own.end()) {
      const std::string& v = it->second.value;
      // A value that does not start with a digit leaves level at 0, which the range check below
      // rejects.
      std::from_chars(v.data(), v.data() + v.size(), level);
    }
    if (level < 1 || level > 6) {
      error(e.GetLineNum(), "<h> needs a level from 1 to 6");
      return std::nullopt;
    }
    const std::string level_style = fmt::format("h{}", level);
    // Both "h" and the level's style apply, the level's one winning: for level 2, "h" then "h2".
    const Bag bag = resolve(e, {"h", level_style});
    const TextStyle style = text_style(text, bag);
    Paragraph paragraph{{}, style, e.GetLineNum()};
    // The counters are resized to this level and the last is incremented. After h1, h2, h2 they
    // are [1, 2] and the text starts "1.2. "; a following h1 gives [2] and "2. "; an h3 directly
    // after an h1 gives "1.0.1. ". Unnumbered headings leave the counters alone.
    if (flag(bag, "numbered", true)) {
      heading_numbers_.resize(static_cast<std::size_t>(level), 0);
      ++heading_numbers_.back();
      std::string number;
      for (int n : heading_numbers_) number += fmt::format("{}.", n);
      paragraph.content.push_back(Inline{number + " ", style});
    }
    read_inlines(e, style, paragraph.content);
    trim_paragraph(paragraph);
    return Block{Heading{std::move(paragraph)}, spacing(bag), e.GetLineNum()};
  }

  std::optional<Block> read_list(const XMLElement& e, const TextStyle& text) {
    const Bag own = own_attributes(e);
    // The kind comes from the element's own attributes, not from styles, because it decides which
    // style applies.
    const std::string kind = own.contains("kind") ? own.at("kind").value : "bullet";
    if (kind != "bullet" && kind != "numbered") {
      error(own.at("kind").line, fmt::format("unknown list kind \"{}\" (bullet, numbered)", kind));
      return std::nullopt;
    }
    const Bag bag = resolve(e, {"list", kind == "bullet" ? "bullet-list" : "numbered-list"});
    ListBlock list;
    list.numbered = kind == "numbered";
    list.marker = bag.contains("marker") ? bag.at("marker").value : "\u2022";
    list.indent = length(bag, "indent", 0);
    list.marker_gap = length(bag, "marker-gap", 4);
    list.item_spacing = length(bag, "item-spacing", 0);
    // The list's resolved text style styles the markers and is also the base each item's style
    // builds on.
    list.marker_style = text_style(text, bag);
    for (const XMLElement* item = e.FirstChildElement(); item; item = item->NextSiblingElement()) {
      if (std::string_view(item->Name()) != "item") {
        unknown_element(*item);
        continue;
      }
      list.items.push_back(read_paragraph(*item, text_style(list.marker_style, resolve(*item, {"item"}))));
    }
    return Block{std::move(list), spacing(bag), e.GetLineNum()};
  }

  std::optional<Block> read_table(const XMLElement& e, const TextStyle& text) {
    const Bag bag = resolve(e, {"table"});
    Table table;
    table.width = get(bag, "width", table.width, parse_column_width);
    table.inset_x = length(bag, "inset-x", 0);
    table.inset_y = length(bag, "inset-y", 0);
    table.stroke = stroke(bag, "stroke");
    const TextStyle table_text = text_style(text, bag);
    for (const XMLElement* c = e.FirstChildElement(); c; c = c->NextSiblingElement()) {
      const std::string_view name = c->Name();
      if (name == "column") {
        const Bag column = resolve(*c, {"column"});
        // A column's alignment defaults to the table's text alignment.
        table.columns.push_back(Column{get(column, "width", ColumnWidth{}, parse_column_width),
                                       align(column, "align", table_text.align)});
      } else if (name == "row") {
        read_row(*c, table, table_text);
      } else {
        unknown_element(*c);
      }
    }
    if (table.columns.empty()) error(e.GetLineNum(), "<table> needs at least one <column>");
    return Block{std::move(table), spacing(bag), e.GetLineNum()};
  }

  void read_row(const XMLElement& e, Table& table, const TextStyle& table_text) {
    // The header flag is read before resolving because it chooses between the "header-row" and
    // "row" styles.
    const bool header = flag(own_attributes(e), "header", false);
    const Bag row_bag = resolve(e, {header ? "header-row" : "row"});
    Row row;
    row.header = header;
    // Out-of-order header rows are reported but the row is still added.
    if (header && !table.rows.empty() && !table.rows.back().header)
      error(e.GetLineNum(), "header rows must come first in a table");
    for (const XMLElement* c = e.FirstChildElement(); c; c = c->NextSiblingElement()) {
      if (std::string_view(c->Name()) != "cell") {
        unknown_element(*c);
        continue;
      }
      const std::size_t column = row.cells.size();
      // The row's attributes are the base, so a cell's own styles and attributes win over them.
      const Bag bag = resolve(*c, {"cell"}, row_bag);
      TextStyle style = text_style(table_text, bag);
      // The column's alignment applies unless an alignment came from the cell, its styles or its
      // row.
      if (!bag.contains("align") && column < table.columns.size()) style.align = table.columns[column].align;
      Cell cell{read_paragraph(*c, style), color(bag, "fill"), {}, length(bag, "min-height", 0)};
      cell.strokes = Edges{stroke(bag, "stroke-top"), stroke(bag, "stroke-right"),
                           stroke(bag, "stroke-bottom"), stroke(bag, "stroke-left")};
      row.cells.push_back(std::move(cell));
    }
    // A wrong cell count is reported and the row is kept as it is.
    if (!table.columns.empty() && row.cells.size() != table.columns.size())
      error(e.GetLineNum(), fmt::format("the row has {} cells but the table {} columns", row.cells.size(),
                                        table.columns.size()));
    table.rows.push_back(std::move(row));
  }

  // --- inline content ----------------------------------------------------

  Paragraph read_paragraph(const XMLElement& e, const TextStyle& style) {
    Paragraph paragraph{{}, style, e.GetLineNum()};
    read_inlines(e, style, paragraph.content);
    trim_paragraph(paragraph);
    return paragraph;
  }

  // Nested <b>, <i> and <span> recurse with the inner style; <b> and <i> force bold or italic even
  // over a style that sets weight or italic. Inputs and template values are added with
  // template_text false, so their blanks are never collapsed or trimmed. <page-number/> adds an
  // empty placeholder that layout fills in per page.
  void read_inlines(const XMLElement& parent, const TextStyle& style, std::vector<Inline>& out) {
    for (const XMLNode* n = parent.FirstChild(); n; n = n->NextSibling()) {
      if (const auto* t = n->ToText()) {
        append_template_text(out, collapse_whitespace(t->Value()), style);
        continue;
      }
      const XMLElement* e = n->ToElement();
      if (e == nullptr) continue;
      const std::string_view name = e->Name();
      if (name == "b" || name == "i" || name == "span") {
        TextStyle inner = text_style(style, resolve(*e, {name}));
        if (name == "b") inner.bold = true;
        if (name == "i") inner.italic = true;
        read_inlines(*e, inner, out);
      } else if (name == "input") {
        const Bag bag = resolve(*e, {"input"});
        out.push_back(Inline{lookup_input(*e, bag), text_style(style, bag)});
      } else if (name == "value") {
        const Bag bag = resolve(*e, {});
        const std::string key = bag.contains("name") ? bag.at("name").value : "";
        if (auto it = values_.find(key); it != values_.end())
          out.push_back(Inline{it->second, style});
        else
          error(e->GetLineNum(), fmt::format("unknown template value \"{}\"", key));
      } else if (name == "page-number") {
        resolve(*e, {});
        out.push_back(Inline{"", style, true});
      } else {
        unknown_element(*e);
      }
    }
  }

  std::string lookup_input(const XMLElement& e, const Bag& bag) {
    auto key = bag.find("key");
    if (key == bag.end()) {
      error(e.GetLineNum(), "<input> needs a key");
      return {};
    }
    // Names are compared in order and the first match wins.
    for (const auto& [name, value] : inputs_)
      if (name == key->second.value) return value;
    error(key->second.line, fmt::format("unknown input \"{}\"", key->second.value));
    return {};
  }

  // Template text collapses white space across element boundaries; inputs
  // are kept exactly as given.
  void append_template_text(std::vector<Inline>& out, std::string text, const TextStyle& style) {
    // A leading blank is dropped when nothing has been written yet or the text before already ends
    // in one: "Hello " followed by "<b> world</b>" gives "Hello " and "world".
    if (text.starts_with(' ') && (ends_with_space(out) || is_empty(out))) text.erase(0, 1);
    if (text.empty()) return;
    out.push_back(Inline{std::move(text), style, false, true});
  }

  static bool is_empty(const std::vector<Inline>& out) {
    // A page-number placeholder counts as content even though its text is empty.
    for (const Inline& i : out)
      if (!i.text.empty() || i.page_number) return false;
    return true;
  }
  static bool ends_with_space(const std::vector<Inline>& out) {
    // Empty inlines are skipped, so the check looks at the last inline that has text.
    for (auto it = out.rbegin(); it != out.rend(); ++it)
      if (!it->text.empty()) return it->text.back() == ' ';
    return false;
  }
  // Only a trailing blank of template text is dropped (inputs keep theirs).
  static void trim_paragraph(Paragraph& paragraph) {
    // Only the last inline is checked, so when a paragraph ends with an input, blanks in the
    // template text before it are kept.
    if (!paragraph.content.empty() && paragraph.content.back().template_text &&
        paragraph.content.back().text.ends_with(' '))
      paragraph.content.back().text.pop_back();
  }

  const Sources& sources_;
  const Inputs& inputs_;
  ParseResult result_;
  std::vector<Diagnostic> diagnostics_;
  std::map<std::string, Bag, std::less<>> styles_;
  std::map<std::string, std::string, std::less<>> values_;
  Bag root_bag_;
  TextStyle root_text_;
  // One counter per heading level, shared by every heading the parser reads.
  std::vector<int> heading_numbers_;
};

}  // namespace

ParseResult parse_template(const Sources& sources, const Inputs& inputs) {
  // A fresh Parser per call, so no styles, values or heading counters carry over between
  // templates.
  return Parser(sources, inputs).run();
}

}  // namespace kx4800::platform::typeset::detail
