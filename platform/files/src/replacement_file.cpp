/*
 * Implements ReplacementFile with POSIX calls. create_beside opens a new hidden file in the
 * target's folder, write appends and counts the bytes in size_, with_contents maps them, and
 * replace_target flushes, closes and renames the file over the target. The destructor closes the
 * descriptor and unlinks the temporary unless replaced_ is set, so an object dropped before a
 * successful rename cleans up after itself. replace_target leaves fd_ at -1, so writing and
 * checking the contents must come before it.
 */
#include "kx4800/platform/files/replacement_file.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <string>
#include <utility>

namespace kx4800::platform::files {
namespace {

namespace fs = std::filesystem;

std::unexpected<std::error_code> failure(int error) {
  return std::unexpected(std::error_code(error, std::system_category()));
}

// A bare file name has no parent path; "." keeps the temporary, and the later folder flush, in the
// current folder.
fs::path folder_of(const fs::path& path) {
  return path.has_parent_path() ? path.parent_path() : fs::path(".");
}

}  // namespace

std::expected<ReplacementFile, std::error_code> ReplacementFile::create_beside(const fs::path& target,
                                                                               mode_t new_file_mode) {
  // Hidden, and new: no one else can have it open.
  std::random_device random;
  // O_EXCL fails with EEXIST on a name clash, so a new random suffix is tried, up to 64 times
  // before EEXIST is returned; any other error ends the loop at once.
  for (int attempt = 0; attempt < 64; ++attempt) {
    fs::path temporary =
        folder_of(target) / ("." + target.filename().string() + "." + std::to_string(random()) + ".tmp");
    // Read-write, so the contents can be mapped for checks before the rename.
    const int fd = ::open(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, new_file_mode);
    if (fd >= 0) return ReplacementFile(target, std::move(temporary), fd);
    if (errno != EEXIST) return failure(errno);
  }
  return failure(EEXIST);
}

ReplacementFile::ReplacementFile(ReplacementFile&& other) noexcept
    : target_(std::move(other.target_)),
      temporary_(std::move(other.temporary_)),
      fd_(std::exchange(other.fd_, -1)),
      size_(other.size_),
      replaced_(std::exchange(other.replaced_, true)) {}

ReplacementFile::~ReplacementFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!replaced_) ::unlink(temporary_.c_str());
}

std::expected<void, std::error_code> ReplacementFile::write(std::span<const std::byte> bytes) {
  while (!bytes.empty()) {
    const auto written = ::write(fd_, bytes.data(), bytes.size());
    if (written < 0) {
      // An interrupted write is retried, and short writes loop until every byte is out.
      if (errno == EINTR) continue;
      return failure(errno);
    }
    bytes = bytes.subspan(static_cast<std::size_t>(written));
    size_ += static_cast<std::uint64_t>(written);
  }
  return {};
}

std::expected<void, std::error_code> ReplacementFile::with_contents(
    const std::function<void(std::span<const unsigned char>)>& read) const {
  // mmap refuses a zero length, so an empty file is handed over as an empty span without mapping.
  if (size_ == 0) {
    read({});
    return {};
  }
  void* mapped = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd_, 0);
  if (mapped == MAP_FAILED) return failure(errno);
  read({static_cast<const unsigned char*>(mapped), static_cast<std::size_t>(size_)});
  ::munmap(mapped, size_);
  return {};
}

std::expected<void, std::error_code> ReplacementFile::replace_target() {
  if (fd_ < 0) return failure(EBADF);
  struct stat old {};
  // lstat means only a regular file at the target lends its mode; a symbolic link or a missing
  // target leaves the creation mode.
  if (::lstat(target_.c_str(), &old) == 0 && S_ISREG(old.st_mode) && ::fchmod(fd_, old.st_mode & 07777) != 0)
    return failure(errno);
  // A full disk may only show at fsync or close; the old file is still whole then.
  if (::fsync(fd_) != 0) return failure(errno);
  // fd_ becomes -1 before close is checked, so the destructor never closes twice and a second
  // replace_target fails with EBADF.
  const int closed = ::close(std::exchange(fd_, -1));
  if (closed != 0) return failure(errno);
  if (::rename(temporary_.c_str(), target_.c_str()) != 0) return failure(errno);
  // Set right after the rename, so the destructor no longer unlinks a path that now names the
  // target.
  replaced_ = true;
  // The rename itself is made durable by flushing the folder; the file is in place either way.
  if (const int dir = ::open(folder_of(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return {};
}

}  // namespace kx4800::platform::files
