#pragma once
// A small typesetting engine: an XML template (format described in
// platform/typeset/README.md) filled with plain-text inputs, laid out into
// pages with Pango, exported as PDF with Cairo. Every compile has its own
// font map and layouts; only the FontSet and the file bytes are shared.
#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kx4800/platform/typeset/diagnostic.hpp"
#include "kx4800/platform/typeset/font_set.hpp"

namespace kx4800::platform::typeset {

struct Sources {
  std::string_view main;                 // the template text (UTF-8 XML)
  std::shared_ptr<const FontSet> fonts;  // the only fonts the template can use
  // Files the template refers to by name (images), as in-memory bytes.
  std::map<std::string, std::span<const unsigned char>, std::less<>> files;
};

// Values the template inserts by key, always as plain text.
using Inputs = std::vector<std::pair<std::string, std::string>>;

class PagedDocument {
 public:
  struct Impl;
  explicit PagedDocument(std::unique_ptr<Impl> impl);
  PagedDocument(PagedDocument&&) noexcept;
  PagedDocument& operator=(PagedDocument&&) noexcept;
  ~PagedDocument();

  [[nodiscard]] std::size_t page_count() const;
  [[nodiscard]] const Impl& impl() const { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
};

std::expected<PagedDocument, CompileFailure> compile(const Sources& sources, const Inputs& inputs);

struct PdfOptions {
  // Written as the document's creation date; the current time when unset.
  std::optional<std::chrono::system_clock::time_point> creation_date;
};

std::expected<std::vector<unsigned char>, std::vector<Diagnostic>> export_pdf(const PagedDocument& document,
                                                                              const PdfOptions& options = {});

}  // namespace kx4800::platform::typeset
