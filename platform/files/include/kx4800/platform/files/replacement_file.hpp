#pragma once
// A new version of a file, written beside it and put in its place in one
// rename: until then the old file stays whole, and a replacement that is
// dropped before it is put in place removes its temporary file.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <span>
#include <system_error>

namespace kx4800::platform::files {

class ReplacementFile {
 public:
  // Creates the temporary file in the target's folder. `new_file_mode` (less
  // the umask) is the mode the target gets when there is no regular file there
  // yet; a file that is there keeps its own.
  static std::expected<ReplacementFile, std::error_code> create_beside(const std::filesystem::path& target,
                                                                       mode_t new_file_mode = 0666);

  ReplacementFile(ReplacementFile&& other) noexcept;
  ReplacementFile& operator=(ReplacementFile&&) = delete;
  ~ReplacementFile();

  std::expected<void, std::error_code> write(std::span<const std::byte> bytes);
  // The bytes written so far, mapped read-only, for checks over the whole file.
  std::expected<void, std::error_code> with_contents(
      const std::function<void(std::span<const unsigned char>)>& read) const;
  // Flushes the file, gives it the old file's mode and renames it over the
  // target (a symbolic link there is replaced, not written through).
  std::expected<void, std::error_code> replace_target();

  [[nodiscard]] const std::filesystem::path& temporary_path() const { return temporary_; }
  [[nodiscard]] const std::filesystem::path& target_path() const { return target_; }

 private:
  ReplacementFile(std::filesystem::path target, std::filesystem::path temporary, int fd)
      : target_(std::move(target)), temporary_(std::move(temporary)), fd_(fd) {}
  std::filesystem::path target_;
  std::filesystem::path temporary_;
  int fd_ = -1;
  std::uint64_t size_ = 0;
  bool replaced_ = false;
};

}  // namespace kx4800::platform::files
