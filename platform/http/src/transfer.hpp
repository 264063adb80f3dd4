#pragma once
// One request in flight. A driver thread owns the curl handles and runs every
// curl callback; coroutines wait on the reply's head and body chunks, and the
// request body is pulled on the sender's executor. The two sides meet under
// `mutex_`.
#include <curl/curl.h>

#include <asio/any_io_executor.hpp>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "kx4800/platform/http/request.hpp"
#include "kx4800/platform/http/response.hpp"
#include "waiter.hpp"

namespace kx4800::platform::http::detail {

class Transfer : public std::enable_shared_from_this<Transfer> {
 public:
  Transfer(Request request, asio::any_io_executor body_executor);
  ~Transfer();
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  // Sets the handle up; fails on what curl refuses (a bad URL, say).
  std::expected<void, Error> prepare();
  // The driver thread's loop: runs the request until it ends or is abandoned.
  void run();

  asio::awaitable<std::expected<ResponseHead, Error>> head();
  asio::awaitable<std::expected<Chunk, Error>> next_chunk();
  // Stops the request; pending and later waits fail. Any thread.
  void abandon();

 private:
  static size_t on_header(char* data, size_t size, size_t count, void* self);
  static size_t on_write(char* data, size_t size, size_t count, void* self);
  static size_t on_read(char* buffer, size_t size, size_t count, void* self);
  size_t header_line(std::string_view line);
  size_t write(const char* data, size_t length);
  size_t read(char* buffer, size_t capacity);

  // Driver side.
  void pull_next_chunk_if_needed();
  void accept_body_chunk(std::expected<Chunk, BodyError> chunk);
  void apply_pause_state();
  void push_filled_chunk();
  void finish(CURLcode result);
  [[nodiscard]] Error describe(CURLcode result) const;
  // Body side.
  static asio::awaitable<void> pull_chunk(std::shared_ptr<Transfer> self);
  void deliver_body_chunk(std::expected<Chunk, BodyError> chunk);

  Request request_;
  asio::any_io_executor body_executor_;
  CURLM* multi_ = nullptr;
  CURL* easy_ = nullptr;
  curl_slist* header_list_ = nullptr;
  char error_buffer_[CURL_ERROR_SIZE] = {};

  // Driver thread only.
  Headers collected_;
  bool head_sent_ = false;
  bool send_paused_ = false;
  bool chunk_in_flight_ = false;
  Chunk current_;
  size_t offset_ = 0;
  std::optional<Chunk> prefetched_;
  std::uint64_t accepted_ = 0;  // body bytes taken from the body so far
  std::optional<BodyError> body_failure_;
  Chunk filling_;  // reply bytes not yet handed to the reader

  // Shared, under mutex_.
  std::mutex mutex_;
  Waiter head_waiter_;
  std::optional<std::expected<ResponseHead, Error>> head_;
  Waiter chunk_waiter_;
  std::deque<Chunk> chunks_;
  size_t queued_bytes_ = 0;
  bool ended_ = false;
  std::optional<Error> end_error_;
  bool receive_paused_ = false;
  bool resume_requested_ = false;
  bool flush_requested_ = false;
  bool abandoned_ = false;
  std::optional<std::expected<Chunk, BodyError>> delivered_;
};

// Owns the driver thread; the last Response copy (or the sender) drops it.
class TransferHandle {
 public:
  explicit TransferHandle(std::shared_ptr<Transfer> transfer);
  ~TransferHandle();
  TransferHandle(const TransferHandle&) = delete;
  TransferHandle& operator=(const TransferHandle&) = delete;

  [[nodiscard]] Transfer& transfer() { return *transfer_; }

 private:
  std::shared_ptr<Transfer> transfer_;
  std::thread driver_;
};

}  // namespace kx4800::platform::http::detail
