#pragma once
// The fonts a render may use, and nothing else: each one copied once into a
// sealed in-memory file that fontconfig and FreeType can open by path.
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <vector>

using FcConfig = struct _FcConfig;

namespace kx4800::platform::typeset {

class FontSet {
 public:
  // Fails with a message naming the first font (1-based, in the given order)
  // that is not a readable font file.
  static std::expected<std::shared_ptr<const FontSet>, std::string> load(
      std::span<const std::span<const unsigned char>> fonts);

  FontSet(const FontSet&) = delete;
  FontSet& operator=(const FontSet&) = delete;
  ~FontSet();

  // Paths of the in-memory files, in the order given to load().
  [[nodiscard]] const std::vector<std::string>& paths() const { return paths_; }
  // A fontconfig configuration that knows these fonts and no others; read
  // only once built, so every render may use it.
  [[nodiscard]] FcConfig* config() const { return config_; }

 private:
  FontSet() = default;
  FcConfig* config_ = nullptr;
  std::vector<int> fds_;
  std::vector<std::string> paths_;
};

}  // namespace kx4800::platform::typeset
