/*
 * Loads fonts given as bytes into a private fontconfig configuration. Each font is copied into a
 * sealed in-memory file, and fontconfig is pointed at that file through its /proc/self/fd path.
 * The FontSet owns the configuration and the descriptors and closes them in its destructor, so the
 * paths it records resolve only while the set is alive. Loading stops at the first font that
 * fails, with a message giving its 1-based position.
 */
#include "kx4800/platform/typeset/font_set.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <fontconfig/fontconfig.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kx4800::platform::typeset {
namespace {

// Creates an anonymous memory file, writes every byte, then seals it; the descriptor is closed on
// any failure, so the caller gets either an open sealed file or an error.
std::expected<int, std::string> sealed_copy(std::span<const unsigned char> bytes) {
  const int fd = memfd_create("kx4800-font", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return std::unexpected(std::string(std::strerror(errno)));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A write of zero bytes is treated as a failure too, so the loop cannot spin without progress.
    if (n <= 0) {
      const std::string reason = std::strerror(errno);
      close(fd);
      return std::unexpected(reason);
    }
    done += static_cast<std::size_t>(n);
  }
  // Sealed, the copy can be shared by every render without anyone changing it.
  if (fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0) {
    const std::string reason = std::strerror(errno);
    close(fd);
    return std::unexpected(reason);
  }
  return fd;
}

}  // namespace

std::expected<std::shared_ptr<const FontSet>, std::string> FontSet::load(
    std::span<const std::span<const unsigned char>> fonts) {
  std::shared_ptr<FontSet> set(new FontSet());
  // An empty configuration: no system font directory is ever scanned.
  set->config_ = FcConfigCreate();
  if (set->config_ == nullptr)
    return std::unexpected(std::string("fontconfig cannot create a configuration"));
  for (std::size_t i = 0; i < fonts.size(); ++i) {
    auto fd = sealed_copy(fonts[i]);
    if (!fd) return std::unexpected(fmt::format("font {} cannot be stored in memory: {}", i + 1, fd.error()));
    // The descriptor is recorded before the font is checked, so the destructor closes it if this
    // or a later font fails.
    set->fds_.push_back(*fd);
    std::string path = fmt::format("/proc/self/fd/{}", *fd);
    int faces = 0;
    // The query of face 0 serves only to check that the file is a font; the returned pattern is
    // discarded.
    FcPattern* face = FcFreeTypeQuery(reinterpret_cast<const FcChar8*>(path.c_str()), 0, nullptr, &faces);
    if (face == nullptr)
      return std::unexpected(fmt::format("font {} cannot be read: not a font file", i + 1));
    FcPatternDestroy(face);
    if (!FcConfigAppFontAddFile(set->config_, reinterpret_cast<const FcChar8*>(path.c_str())))
      return std::unexpected(fmt::format("font {} cannot be read", i + 1));
    // paths_ stays in the same order as the input fonts.
    set->paths_.push_back(std::move(path));
  }
  return set;
}

FontSet::~FontSet() {
  if (config_ != nullptr) FcConfigDestroy(config_);
  for (int fd : fds_) close(fd);
}

}  // namespace kx4800::platform::typeset
