/*
 * Renders a paged document into PDF bytes held in memory. Each page's placed items are drawn in
 * order, each between a save and a restore so one item's drawing state cannot affect the next, and
 * each page is closed with show_page. The creation and modification dates are the same value: the
 * given date or the current time, cut to whole seconds. A drawing error is reported in preference
 * to a later surface error.
 */
#include <cairo-pdf.h>
#include <fmt/chrono.h>
#include <fmt/format.h>

#include "kx4800/platform/typeset/engine.hpp"
#include "paged_document.hpp"

namespace kx4800::platform::typeset {
namespace {

// Appends each chunk cairo writes to the output vector; it never reports an error itself.
cairo_status_t append(void* closure, const unsigned char* data, unsigned int length) {
  auto* out = static_cast<std::vector<unsigned char>*>(closure);
  out->insert(out->end(), data, data + length);
  return CAIRO_STATUS_SUCCESS;
}

}  // namespace

std::expected<std::vector<unsigned char>, std::vector<Diagnostic>> export_pdf(const PagedDocument& document,
                                                                              const PdfOptions& options) {
  const PagedDocument::Impl& doc = document.impl();
  std::vector<unsigned char> bytes;
  cairo_surface_t* surface =
      cairo_pdf_surface_create_for_stream(append, &bytes, doc.setup.width, doc.setup.height);
  // Truncating to seconds keeps fractions out of the formatted date.
  const auto created = std::chrono::floor<std::chrono::seconds>(
      options.creation_date.value_or(std::chrono::system_clock::now()));
  const std::string date = fmt::format("{:%Y-%m-%dT%H:%M:%S}Z", created);
  cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATE_DATE, date.c_str());
  cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_MOD_DATE, date.c_str());
  cairo_t* cr = cairo_create(surface);
  for (const detail::Page& page : doc.pages) {
    for (const detail::Placed& item : page.items) {
      cairo_save(cr);
      item.draw(cr, item.x, item.y);
      cairo_restore(cr);
    }
    cairo_show_page(cr);
  }
  const cairo_status_t drawing = cairo_status(cr);
  cairo_destroy(cr);
  // The surface is finished before its status is read, so errors that occur while writing out the
  // PDF are caught and the bytes are complete.
  cairo_surface_finish(surface);
  const cairo_status_t status = drawing != CAIRO_STATUS_SUCCESS ? drawing : cairo_surface_status(surface);
  cairo_surface_destroy(surface);
  if (status != CAIRO_STATUS_SUCCESS)
    return std::unexpected(std::vector<Diagnostic>{{cairo_status_to_string(status)}});
  return bytes;
}

}  // namespace kx4800::platform::typeset
