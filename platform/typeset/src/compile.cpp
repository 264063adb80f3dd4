/*
 * Turns template sources and inputs into a paged document, or into a failure that carries either
 * diagnostics or one message. It checks that fonts were given, parses the template, builds a text
 * shaper from the fonts, then lays out and paginates the body with one shared diagnostics list.
 * Parse diagnostics are reported before a fatal parse message, so the fatal one surfaces only when
 * no diagnostics were raised. Any diagnostic raised during layout also rejects the whole document.
 */
#include <fmt/format.h>

#include "block_layout.hpp"
#include "kx4800/platform/typeset/engine.hpp"
#include "paged_document.hpp"
#include "paginator.hpp"
#include "template_parser.hpp"
#include "text_shaper.hpp"

namespace kx4800::platform::typeset {

PagedDocument::PagedDocument(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// The special members are defaulted here, where Impl is a complete type, so the unique_ptr can
// destroy it.
PagedDocument::PagedDocument(PagedDocument&&) noexcept = default;
PagedDocument& PagedDocument::operator=(PagedDocument&&) noexcept = default;
PagedDocument::~PagedDocument() = default;
std::size_t PagedDocument::page_count() const { return impl_->pages.size(); }

std::expected<PagedDocument, CompileFailure> compile(const Sources& sources, const Inputs& inputs) {
  if (!sources.fonts || sources.fonts->paths().empty())
    return std::unexpected(CompileFailure{{}, "no fonts were given"});
  detail::ParseResult parsed = detail::parse_template(sources, inputs);
  // Diagnostics win over the fatal message: both can be set by the same parse.
  if (!parsed.diagnostics.empty()) return std::unexpected(CompileFailure{std::move(parsed.diagnostics), {}});
  if (parsed.fatal) return std::unexpected(CompileFailure{{}, *parsed.fatal});

  auto shaper = detail::TextShaper::create(*sources.fonts);
  if (!shaper) return std::unexpected(CompileFailure{{}, shaper.error()});
  std::vector<Diagnostic> diagnostics;
  detail::BlockLayout layout(*shaper, diagnostics);
  auto impl = std::make_unique<PagedDocument::Impl>();
  // The font map is stored alongside the pages so the fonts their text draws with stay alive after
  // the shaper is gone.
  impl->font_map = shaper->font_map();
  impl->setup = parsed.document.page;
  // Pagination calls the layout for every body block and again per page for the running header and
  // footer, pushing any problems into diagnostics.
  impl->pages = detail::paginate(parsed.document, layout, diagnostics);
  if (!diagnostics.empty()) return std::unexpected(CompileFailure{std::move(diagnostics), {}});
  return PagedDocument(std::move(impl));
}

}  // namespace kx4800::platform::typeset
