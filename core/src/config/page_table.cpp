/*
 * Looks up embedded page rows by path and decompresses the chosen one: serve calls resolve, which
 * tries up to four candidate names, each through find's binary search.
 */
#include "config/page_table.hpp"

#include <brotli/decode.h>
#include <spdlog/spdlog.h>

#include <algorithm>

namespace kx4800::core {

namespace {
constexpr std::string_view kFallback = "index.html";
}

// The binary search needs rows sorted by path; every row starts with "/", so dropping that
// character keeps the order. The size and text checks reject the row found when it only starts
// with the key: "settings" lands on "/settings.html" and gets nullptr.
const PageFile* PageTable::find(std::string_view relative_path) const {
  // Rows carry a leading "/"; compare without it.
  const auto it = std::lower_bound(rows_.begin(), rows_.end(), relative_path,
                                   [](const PageFile& row, std::string_view key) {
                                     return row.path.substr(std::min<std::size_t>(1, row.path.size())) < key;
                                   });
  if (it == rows_.end() || it->path.size() != relative_path.size() + 1 ||
      it->path.substr(1) != relative_path) {
    return nullptr;
  }
  return &*it;
}

const PageFile* PageTable::resolve(std::string_view request_path) const {
  // Only one leading "/" is dropped, so "//settings" looks up "/settings", matches no row and ends
  // at the fallback.
  std::string path(request_path.starts_with('/') ? request_path.substr(1) : request_path);
  if (path.empty()) path = kFallback;

  const std::string candidates[] = {path, path + ".html", path + "/index.html", std::string(kFallback)};
  for (std::size_t i = 0; i < std::size(candidates); ++i) {
    if (const PageFile* row = find(candidates[i])) return row;
    // No message follows the last miss, as no candidate remains to name.
    if (i + 1 < std::size(candidates)) {
      spdlog::debug("page file {:?} not found, trying {:?}", candidates[i], candidates[i + 1]);
    }
  }
  return nullptr;
}

std::expected<ServedPage, std::string> PageTable::serve(std::string_view request_path) const {
  const PageFile* row = resolve(request_path);
  if (row == nullptr) return std::unexpected("the page table has no index.html");

  // decoded goes in as the buffer's capacity and comes back as the bytes written, so a stream that
  // does not yield exactly row->size bytes is an error; for an empty body the decoder writes into
  // a local byte instead.
  std::string body(row->size, '\0');
  std::size_t decoded = body.size();
  std::uint8_t empty_buffer = 0;
  auto* out = body.empty() ? &empty_buffer : reinterpret_cast<std::uint8_t*>(body.data());
  if (BrotliDecoderDecompress(row->compressed.size(),
                              reinterpret_cast<const std::uint8_t*>(row->compressed.data()), &decoded,
                              out) != BROTLI_DECODER_RESULT_SUCCESS ||
      decoded != row->size) {
    return std::unexpected(fmt::format("page file {} does not decompress", row->path));
  }
  return ServedPage{std::string(row->path), std::string(content_type_for(row->path)), std::move(body)};
}

}  // namespace kx4800::core
