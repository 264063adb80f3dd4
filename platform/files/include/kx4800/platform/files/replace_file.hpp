#pragma once
// Writing a whole file so that a failure never costs the old one: the bytes go
// to a new file in the same folder, which then takes the old one's place.
#include <expected>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace kx4800::platform::files {

// Creates `path` with `bytes`, or replaces it whole. On failure (no folder, no
// permission, a full disk) `path` is as it was and no temporary file is left.
// A replaced file keeps its permission bits; a symbolic link at `path` is
// replaced itself, not written through.
std::expected<void, std::error_code> replace_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace kx4800::platform::files
