/*
 * Writes a replacement for a file under a temporary name in the same folder, then renames it over
 * the target. The object owns the open descriptor and the temporary name. write appends,
 * with_contents maps what was written, and replace_target flushes, copies the mode and renames.
 * The destructor closes the descriptor and deletes the temporary file unless the rename happened,
 * and a move hands both over, leaving the source inert.
 */
#include "update/replacement_file.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace kx4800::core {
namespace {

std::string reason() { return std::strerror(errno); }

}  // namespace

std::expected<ReplacementFile, std::string> ReplacementFile::create_beside(
    const std::filesystem::path& target) {
  auto folder = target.parent_path();
  if (folder.empty()) folder = ".";
  // For "/opt/x/prog" the pattern is "/opt/x/.prog.update-XXXXXX". mkostemp rewrites the X's in
  // place, so pattern becomes the temporary path. Staying in the target's folder keeps the later
  // rename on one filesystem.
  std::string pattern = (folder / ("." + target.filename().string() + ".update-XXXXXX")).string();
  const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) return std::unexpected("Cannot write to " + folder.string() + ": " + reason());
  return ReplacementFile(target, pattern, fd);
}

// The source is left with fd -1 and replaced_ true, so its destructor neither closes the
// descriptor nor deletes the file now owned here.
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

// Loops because write may store fewer bytes than asked, and retries after a signal interrupts it.
// size_ counts the bytes stored, which is all that with_contents maps.
std::expected<void, std::string> ReplacementFile::write(std::span<const std::byte> bytes) {
  while (!bytes.empty()) {
    const auto written = ::write(fd_, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return std::unexpected("Cannot write " + temporary_.string() + ": " + reason());
    }
    bytes = bytes.subspan(static_cast<std::size_t>(written));
    size_ += static_cast<std::uint64_t>(written);
  }
  return {};
}

std::expected<void, std::string> ReplacementFile::with_contents(
    const std::function<void(std::span<const unsigned char>)>& read) const {
  // mmap refuses a zero length, so an empty file gets an empty span without mapping.
  if (size_ == 0) {
    read({});
    return {};
  }
  void* mapped = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd_, 0);
  if (mapped == MAP_FAILED) return std::unexpected("Cannot read " + temporary_.string() + ": " + reason());
  // The span points into the mapping, which is removed right after the callback, so the callback
  // must not keep it.
  read({static_cast<const unsigned char*>(mapped), static_cast<std::size_t>(size_)});
  ::munmap(mapped, size_);
  return {};
}

std::expected<void, std::string> ReplacementFile::replace_target() {
  struct stat old_file {};
  // A program that is not there yet gets the usual mode of a program.
  const mode_t mode = ::stat(target_.c_str(), &old_file) == 0 ? (old_file.st_mode & 07777) : 0755;
  // Flushing before the rename means the target name never points to data that is not yet on disk.
  if (::fsync(fd_) != 0) return std::unexpected("Cannot write " + temporary_.string() + ": " + reason());
  if (::fchmod(fd_, mode) != 0)
    return std::unexpected("Cannot set the mode of " + temporary_.string() + ": " + reason());
  if (::rename(temporary_.c_str(), target_.c_str()) != 0)
    return std::unexpected("Cannot replace " + target_.string() + ": " + reason());
  // After the rename the temporary name no longer exists, so the destructor must not try to remove
  // it.
  replaced_ = true;
  // The rename itself is made durable by flushing the folder.
  auto folder = target_.parent_path();
  if (folder.empty()) folder = ".";
  // If the folder cannot be opened or flushed, this is ignored: the replacement is already in
  // place and success is reported.
  if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return {};
}

}  // namespace kx4800::core
