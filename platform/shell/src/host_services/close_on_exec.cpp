/*
 * Marks every descriptor from first upward close-on-exec, so a later exec does not pass them on.
 * One close_range call flags the whole range at once. If that call fails for any reason, the
 * fallback walks /proc/self/fd and flags each listed descriptor in turn.
 */
#include "host_services/close_on_exec.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <string_view>

namespace kx4800::platform::shell {

std::expected<void, std::string> close_descriptors_on_exec(int first) {
  // ~0U is the largest unsigned value, so the range reaches the highest possible descriptor.
  if (::close_range(static_cast<unsigned>(first), ~0U, CLOSE_RANGE_CLOEXEC) == 0) return {};
  return close_listed_descriptors_on_exec(first);
}

std::expected<void, std::string> close_listed_descriptors_on_exec(int first) {
  DIR* listing = ::opendir("/proc/self/fd");
  if (listing == nullptr) return std::unexpected(std::string("/proc/self/fd: ") + std::strerror(errno));
  // The listing's own descriptor is left alone, as closedir closes it below.
  const int own = ::dirfd(listing);
  std::string failure;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view name(entry->d_name);
    int fd = -1;
    const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), fd);
    // Names that do not parse in full as a decimal number, such as "." and "..", are skipped.
    if (error != std::errc() || end != name.data() + name.size() || fd < first || fd == own) continue;
    const int flags = ::fcntl(fd, F_GETFD);
    // A descriptor that is already closed, or already flagged, is passed over.
    if (flags < 0 || (flags & FD_CLOEXEC) != 0) continue;
    // Only the first failure is kept, but the walk goes on, so later descriptors are still
    // flagged.
    if (::fcntl(fd, F_SETFD, flags | FD_CLOEXEC) != 0 && failure.empty())
      failure = "descriptor " + std::string(name) + ": " + std::strerror(errno);
  }
  ::closedir(listing);
  if (!failure.empty()) return std::unexpected(failure);
  return {};
}

}  // namespace kx4800::platform::shell
