#pragma once
// A new version of a file, written beside it and put in its place in one
// rename: until then the old file stays whole, and an abandoned replacement
// leaves only its temporary file, which is removed when the object goes.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <span>
#include <string>

namespace kx4800::core {

class ReplacementFile {
 public:
  // Creates the temporary file in the target's folder. Fails with the
  // system's reason when the folder cannot be written.
  static std::expected<ReplacementFile, std::string> create_beside(const std::filesystem::path& target);

  ReplacementFile(ReplacementFile&& other) noexcept;
  ReplacementFile& operator=(ReplacementFile&&) = delete;
  ~ReplacementFile();

  std::expected<void, std::string> write(std::span<const std::byte> bytes);
  // The bytes written so far, mapped read-only (for checks over the whole file).
  std::expected<void, std::string> with_contents(
      const std::function<void(std::span<const unsigned char>)>& read) const;
  // Flushes the file, gives it the target's mode and renames it over the target.
  std::expected<void, std::string> replace_target();

  [[nodiscard]] const std::filesystem::path& temporary_path() const { return temporary_; }

 private:
  ReplacementFile(std::filesystem::path target, std::filesystem::path temporary, int fd)
      : target_(std::move(target)), temporary_(std::move(temporary)), fd_(fd) {}
  std::filesystem::path target_;
  std::filesystem::path temporary_;
  int fd_ = -1;
  std::uint64_t size_ = 0;
  bool replaced_ = false;
};

}  // namespace kx4800::core
