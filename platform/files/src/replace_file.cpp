#include "kx4800/platform/files/replace_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <string>

namespace kx4800::platform::files {
namespace {

namespace fs = std::filesystem;

std::unexpected<std::error_code> failure(int error) {
  return std::unexpected(std::error_code(error, std::system_category()));
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// A new file beside `path`, hidden, that no one else can have opened.
std::expected<std::pair<int, fs::path>, std::error_code> create_temporary(const fs::path& path) {
  std::random_device random;
  const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
  for (int attempt = 0; attempt < 64; ++attempt) {
    fs::path temporary = folder / ("." + path.filename().string() + "." + std::to_string(random()) + ".tmp");
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) return std::pair{fd, std::move(temporary)};
    if (errno != EEXIST) return failure(errno);
  }
  return failure(EEXIST);
}

}  // namespace

std::expected<void, std::error_code> replace_file(const fs::path& path, std::string_view bytes) {
  auto created = create_temporary(path);
  if (!created) return std::unexpected(created.error());
  const auto [fd, temporary] = std::move(*created);
  auto abandon = [&temporary](int error) {
    ::unlink(temporary.c_str());
    return failure(error);
  };

  struct stat old {};
  if (::lstat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode) && ::fchmod(fd, old.st_mode & 07777) != 0) {
    const int error = errno;
    ::close(fd);
    return abandon(error);
  }
  // A full disk may only show at fsync or close; the old file is still whole then.
  if (!write_all(fd, bytes) || ::fsync(fd) != 0) {
    const int error = errno;
    ::close(fd);
    return abandon(error);
  }
  if (::close(fd) != 0) return abandon(errno);
  if (::rename(temporary.c_str(), path.c_str()) != 0) return abandon(errno);

  // Make the new name itself last; the file is in place either way.
  const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
  if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return {};
}

}  // namespace kx4800::platform::files
