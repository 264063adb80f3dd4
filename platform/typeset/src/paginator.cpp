#include "paginator.hpp"

#include <algorithm>

namespace kx4800::platform::typeset::detail {
namespace {

constexpr double tolerance = 0.01;  // points; rounding in the spacing sums

// One slice of the body with the gaps it takes after the slice before it,
// and at the top of a page.
struct Entry {
  const Slice* slice = nullptr;
  const LaidBlock* block = nullptr;
  double gap = 0;
  double gap_at_top = 0;
  bool first_of_block = false;
  bool break_before = false;
};

std::vector<Entry> flatten(const std::vector<LaidBlock>& blocks) {
  std::vector<Entry> entries;
  const Spacing* previous = nullptr;
  double space = 0;
  bool page_break = false;
  for (const LaidBlock& block : blocks) {
    if (block.kind == LaidBlock::Kind::space) {
      space += block.space;
      continue;
    }
    if (block.kind == LaidBlock::Kind::page_break) {
      page_break = true;
      previous = nullptr;
      space = 0;
      continue;
    }
    if (block.slices.empty()) continue;
    // Neighbouring blocks keep the larger of their spacings, less their pulls.
    double gap = previous ? std::max(previous->below, block.spacing.above) - previous->pull_after -
                                block.spacing.pull_before
                          : 0;
    for (std::size_t i = 0; i < block.slices.size(); ++i) {
      const bool first = i == 0;
      entries.push_back(Entry{&block.slices[i], &block, first ? gap + space : block.slices[i].gap_before,
                              first ? space : 0, first, first && page_break});
    }
    previous = &block.spacing;
    space = 0;
    page_break = false;
  }
  return entries;
}

// Stacks blocks tightly (only explicit spaces between them), as in the
// running header and footer. Returns the height.
double stack(const std::vector<LaidBlock>& blocks, double x, double y, Page& page) {
  double top = y;
  for (const LaidBlock& block : blocks) {
    if (block.kind == LaidBlock::Kind::space) y += block.space;
    for (const Slice& slice : block.slices) {
      y += slice.gap_before;
      page.items.push_back(Placed{slice.draw, x, y});
      y += slice.height;
    }
  }
  return y - top;
}

}  // namespace

std::vector<Page> paginate(const Template& document, BlockLayout& layout,
                           std::vector<Diagnostic>& diagnostics) {
  const PageSetup& setup = document.page;
  const double width = setup.width - setup.margin_left - setup.margin_right;
  const double area = setup.height - setup.margin_top - setup.margin_bottom;

  std::vector<LaidBlock> body;
  for (const Block& block : document.body) body.push_back(layout.lay_out(block, width));
  const std::vector<Entry> entries = flatten(body);

  std::vector<Page> pages(1);
  double y = 0;
  bool page_has_content = false;
  bool reported_tall = false;
  auto place = [&](const Slice& slice, double gap) {
    pages.back().items.push_back(Placed{slice.draw, setup.margin_left, setup.margin_top + y + gap});
    y += gap + slice.height;
    page_has_content = true;
  };
  for (std::size_t n = 0; n < entries.size(); ++n) {
    const Entry& entry = entries[n];
    if (entry.break_before && page_has_content) {
      pages.emplace_back();
      y = 0;
      page_has_content = false;
    }
    double gap = page_has_content ? entry.gap : entry.gap_at_top;
    // A slice that keeps with the next one moves with it (headings, header rows).
    double needed = gap + entry.slice->height;
    for (std::size_t k = n;
         k + 1 < entries.size() && entries[k].slice->keep_with_next && !entries[k + 1].break_before; ++k)
      needed += entries[k + 1].gap + entries[k + 1].slice->height;
    if (needed > area) needed = gap + entry.slice->height;  // cannot be kept together anyway

    if (page_has_content && y + needed > area + tolerance) {
      pages.emplace_back();
      y = 0;
      page_has_content = false;
      gap = entry.gap_at_top;
      if (!entry.first_of_block && !entry.slice->keep_with_next)
        for (const Slice& header : entry.block->repeat) place(header, 0);
    }
    if (entry.slice->height > area + tolerance && !reported_tall) {
      diagnostics.push_back({"content is taller than the page", entry.block->line});
      reported_tall = true;
    }
    place(*entry.slice, gap);
  }

  // Running header and footer: the header ends header_gap above the text
  // area, the footer starts footer_gap below it.
  for (std::size_t p = 0; p < pages.size(); ++p) {
    const int number = static_cast<int>(p + 1);
    const std::size_t side = number % 2 == 1 ? 0 : 1;
    std::vector<LaidBlock> header, footer;
    for (const Block& block : document.header[side]) header.push_back(layout.lay_out(block, width, number));
    for (const Block& block : document.footer[side]) footer.push_back(layout.lay_out(block, width, number));
    Page measure;
    const double header_height = stack(header, 0, 0, measure);
    stack(header, setup.margin_left, setup.margin_top - setup.header_gap - header_height, pages[p]);
    stack(footer, setup.margin_left, setup.height - setup.margin_bottom + setup.footer_gap, pages[p]);
  }
  return pages;
}

}  // namespace kx4800::platform::typeset::detail
