/*
 * Uploads a local file to a unit. do_upload validates the request text, opens the file read-only
 * and takes its size once from fstat. It then hands send_bundle_to_unit a FileBody, whose total
 * stays fixed even if the file changes later. The client pulls chunks from FileBody, which reads
 * up to 64 KiB per call on the blocking pool and reports a running Progress for each non-empty
 * read; an empty read marks end of body. do_upload and each queued read share the file descriptor,
 * which closes when its last owner lets go.
 */
#include "upload/upload_from_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "kx4800/platform/runtime/runtime.hpp"
#include "upload/unit_update_request.hpp"
#include "upload/upload_progress_event.hpp"

namespace kx4800::core {

namespace {

constexpr std::size_t kReadSize = 65536;

std::string system_error_text(int error) { return std::strerror(error); }

class FileDescriptor {
 public:
  // Takes ownership of the descriptor. A negative value from a failed open is kept so the caller
  // can check it, and the destructor then closes nothing.
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  [[nodiscard]] int get() const { return fd_; }

 private:
  int fd_;
};

class FileBody : public platform::http::RequestBody {
 public:
  FileBody(asio::thread_pool& pool, std::shared_ptr<FileDescriptor> file, std::uint64_t total,
           std::shared_ptr<ProgressChannel> progress, platform::runtime::CancellationToken token)
      : pool_(pool),
        file_(std::move(file)),
        total_(total),
        progress_(std::move(progress)),
        token_(std::move(token)) {}

  asio::awaitable<std::expected<platform::http::Chunk, platform::http::BodyError>> next_chunk() override {
    using platform::http::BodyError;
    using platform::http::BodyErrorKind;
    // The token is checked before each read, so a cancel takes effect when the client next asks
    // for a chunk.
    if (token_.is_cancelled()) co_return std::unexpected(BodyError{BodyErrorKind::interrupted, "cancelled"});
    // The lambda holds its own copy of the shared descriptor, so the file stays open while the
    // read runs on the pool.
    auto read_next = [file = file_]() -> std::expected<platform::http::Chunk, BodyError> {
      platform::http::Chunk buffer(kReadSize);
      for (;;) {
        // Interrupted reads are retried. A short read shrinks the buffer, and a zero-byte read
        // returns an empty chunk that ends the body.
        const ssize_t n = ::read(file->get(), buffer.data(), buffer.size());
        if (n >= 0) {
          buffer.resize(static_cast<std::size_t>(n));
          return buffer;
        }
        if (errno != EINTR) return std::unexpected(BodyError{BodyErrorKind::other, system_error_text(errno)});
      }
    };
    auto chunk = co_await platform::runtime::run_blocking(pool_, std::move(read_next));
    // Empty or failed reads report nothing, so an empty file yields only Finished.
    if (chunk && !chunk->empty()) {
      sent_ += chunk->size();
      report(*progress_, {UploadProgressEvent::Progress{sent_, total_}});
    }
    co_return chunk;
  }

 private:
  asio::thread_pool& pool_;
  std::shared_ptr<FileDescriptor> file_;
  std::uint64_t sent_ = 0;
  std::uint64_t total_;
  std::shared_ptr<ProgressChannel> progress_;
  platform::runtime::CancellationToken token_;
};

}  // namespace

asio::awaitable<std::expected<void, std::string>> do_upload(asio::thread_pool& blocking_pool,
                                                            std::string file_path, std::string url,
                                                            std::string filename,
                                                            std::shared_ptr<ProgressChannel> progress,
                                                            platform::runtime::CancellationToken token) {
  constexpr UnitUpdateWording wording{"Upload cancelled", "Upload failed: "};
  if (auto checked = check_unit_update_request(url, filename, wording); !checked)
    co_return std::unexpected(std::move(checked.error()));
  auto file = std::make_shared<FileDescriptor>(::open(file_path.c_str(), O_RDONLY | O_CLOEXEC));
  // errno is read directly after the failed open, so it still holds open's error.
  if (file->get() < 0) co_return std::unexpected("Failed to open file: " + system_error_text(errno));
  struct stat metadata {};
  if (::fstat(file->get(), &metadata) != 0)
    co_return std::unexpected("Failed to read file metadata: " + system_error_text(errno));
  // The declared length is taken once here. If the file later shrinks, the body ends early and the
  // tests expect a request body failure.
  const auto total = static_cast<std::uint64_t>(metadata.st_size);

  auto body = std::make_shared<FileBody>(blocking_pool, file, total, progress, token);
  platform::http::Client client;
  co_return co_await send_bundle_to_unit(client, url, filename, std::move(body), total, token, *progress,
                                         wording);
}

}  // namespace kx4800::core
