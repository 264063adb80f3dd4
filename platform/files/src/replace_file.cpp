/*
 * Writes a whole file through a ReplacementFile: it is created beside the target, given every
 * byte, then renamed over it. An early return drops the replacement, and its destructor removes
 * the temporary file.
 */
#include "kx4800/platform/files/replace_file.hpp"

#include "kx4800/platform/files/replacement_file.hpp"

namespace kx4800::platform::files {

std::expected<void, std::error_code> replace_file(const std::filesystem::path& path, std::string_view bytes) {
  auto file = ReplacementFile::create_beside(path);
  if (!file) return std::unexpected(file.error());
  if (auto written = file->write(std::as_bytes(std::span(bytes.data(), bytes.size()))); !written)
    return written;
  return file->replace_target();
}

}  // namespace kx4800::platform::files
