#pragma once
// The embedded page files: one Brotli-compressed row per file of the page
// build, looked up by exact path. Nothing here touches the disk.
#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "common/page_source.hpp"

namespace kx4800::core {

struct PageFile {
  std::string_view path;        // with a leading "/", as the pages request it
  std::string_view compressed;  // Brotli stream
  std::size_t size;             // uncompressed size
};

// Defined by the source that the build generates from the page files.
std::span<const PageFile> embedded_page_files();

class PageTable final : public PageSource {
 public:
  // `rows` must be sorted by path and outlive the table.
  explicit PageTable(std::span<const PageFile> rows) : rows_(rows) {}

  // The row for a requested path: the path itself, then with ".html", then
  // with "/index.html", last "index.html"; nullptr only when even that is missing.
  [[nodiscard]] const PageFile* resolve(std::string_view request_path) const;

  // Resolves and decompresses; fails only when the table has no index.html or
  // a row does not decompress (a broken build).
  [[nodiscard]] std::expected<ServedPage, std::string> serve(std::string_view request_path) const override;

  [[nodiscard]] std::span<const PageFile> rows() const { return rows_; }

 private:
  [[nodiscard]] const PageFile* find(std::string_view relative_path) const;

  std::span<const PageFile> rows_;
};

// The MIME type of a page file, from its name.
std::string_view content_type_for(std::string_view path);

}  // namespace kx4800::core
