/*
 * Creates a uniquely named folder under the system temporary folder when constructed and deletes
 * it with all its contents when destroyed; copying is deleted so one object owns the removal.
 */
#pragma once
// A fresh folder under the system's temporary folder, removed afterwards.
#include <cstdlib>
#include <filesystem>
#include <string>

#include "kx4800/platform/runtime/fatal_stop.hpp"

namespace kx4800::core::testing {

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kx4800-test-XXXXXX").string();
    // mkdtemp rewrites the trailing XXXXXX in the string's own buffer, so pattern holds the
    // created name afterwards; failure stops the process.
    if (::mkdtemp(pattern.data()) == nullptr)
      platform::runtime::fatal_stop("cannot create a folder under " + pattern);
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace kx4800::core::testing
