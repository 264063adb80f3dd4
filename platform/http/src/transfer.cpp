/*
 * Runs one libcurl transfer on its own thread and hands the results to coroutines. prepare
 * configures an easy handle inside a private multi handle, and run then loops over perform, a
 * completion check and poll, so every curl callback runs on that thread. Header blocks are
 * collected until the final one, which is published once as head_. Body bytes gather in filling_
 * and move into chunks_, and receiving pauses while 4 MiB are queued. Request body chunks are
 * pulled one ahead on the body executor and come back through delivered_. abandon and finish
 * release both Waiters.
 */
#include "transfer.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <cstring>

namespace kx4800::platform::http::detail {

namespace {

// Reply bytes waiting for the reader before the socket stops being read.
constexpr size_t kMaxQueuedBytes = 4 * 1024 * 1024;
// curl hands reply bytes over in pieces of at most 16 KiB; pieces that arrive
// while the reader is busy are joined into chunks of up to this size.
constexpr size_t kMaxChunkBytes = 112 * 1024;  // below malloc's mmap threshold: buffers get reused
constexpr long kReceiveBufferBytes = 512 * 1024;
constexpr long kSendBufferBytes = 512 * 1024;

// Strips spaces and tabs at the front, and also CR and LF at the back, so a raw header line loses
// its line ending.
std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() &&
         (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
    text.remove_suffix(1);
  return text;
}

// header_line checks these statuses to skip redirect header blocks for a bodiless request.
bool is_followed_redirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace

Transfer::Transfer(Request request, asio::any_io_executor body_executor)
    : request_(std::move(request)), body_executor_(std::move(body_executor)) {}

// The easy handle leaves the multi handle before either is cleaned up; curl_slist_free_all does
// nothing on a null list.
Transfer::~Transfer() {
  if (multi_ != nullptr && easy_ != nullptr) curl_multi_remove_handle(multi_, easy_);
  if (easy_ != nullptr) curl_easy_cleanup(easy_);
  if (multi_ != nullptr) curl_multi_cleanup(multi_);
  curl_slist_free_all(header_list_);
}

std::expected<void, Error> Transfer::prepare() {
  multi_ = curl_multi_init();
  easy_ = curl_easy_init();
  // Either handle may exist on failure; the destructor frees whichever is non-null.
  if (multi_ == nullptr || easy_ == nullptr) return std::unexpected(Error{"cannot create an HTTP transfer"});

  bool has_content_type = false;
  for (const auto& header : request_.headers()) {
    // curl drops a header written "Name:"; "Name;" sends it with an empty value.
    auto line = header.value.empty() ? header.name + ";" : header.name + ": " + header.value;
    header_list_ = curl_slist_append(header_list_, line.c_str());
    // Calling find_header on a one-element list reuses its case-insensitive match, so content-type
    // counts too.
    if (find_header({header}, "Content-Type")) has_content_type = true;
  }
  // No "Expect: 100-continue" round trip, and no form type curl would pick for a POST.
  header_list_ = curl_slist_append(header_list_, "Expect:");
  if (!has_content_type) header_list_ = curl_slist_append(header_list_, "Content-Type:");

  curl_easy_setopt(easy_, CURLOPT_URL, request_.url().c_str());
  // URLs come from pages and from the manifest: speak HTTP only, never file:// and the like.
  curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy_, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  // Stops curl from using signals, which is needed because it runs outside the main thread.
  curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
  // error_buffer_ is a member, so it outlives the easy handle; describe reads it.
  curl_easy_setopt(easy_, CURLOPT_ERRORBUFFER, error_buffer_);
  curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, header_list_);
  curl_easy_setopt(easy_, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(easy_, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
  curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &Transfer::on_header);
  // this is passed raw; the callbacks run only inside curl_multi_perform on the driver thread,
  // which TransferHandle joins before it drops the Transfer.
  curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &Transfer::on_write);
  curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);

  if (request_.body()) {
    // A streamed body cannot be replayed, so its redirects are the caller's to see.
    curl_easy_setopt(easy_, CURLOPT_POST, 1L);
    curl_easy_setopt(easy_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request_.body_length()));
    curl_easy_setopt(easy_, CURLOPT_READFUNCTION, &Transfer::on_read);
    curl_easy_setopt(easy_, CURLOPT_READDATA, this);
    curl_easy_setopt(easy_, CURLOPT_UPLOAD_BUFFERSIZE, kSendBufferBytes);
    // Any other method keeps the streamed upload and changes only the method word.
    if (request_.method() != "POST")
      curl_easy_setopt(easy_, CURLOPT_CUSTOMREQUEST, request_.method().c_str());
  } else {
    curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy_, CURLOPT_MAXREDIRS, 10L);
    // NOBODY makes curl send HEAD and not wait for a body.
    if (request_.method() == "HEAD")
      curl_easy_setopt(easy_, CURLOPT_NOBODY, 1L);
    else if (request_.method() != "GET")
      curl_easy_setopt(easy_, CURLOPT_CUSTOMREQUEST, request_.method().c_str());
  }
  // A zero limit sets no overall timeout, which is curl's default.
  if (request_.time_limit().count() > 0)
    curl_easy_setopt(easy_, CURLOPT_TIMEOUT_MS, static_cast<long>(request_.time_limit().count()));
  if (request_.stall_limit().count() > 0) {
    // Aborts when under 1 byte/s flows for stall_limit, given to curl as seconds; the same count
    // bounds the connect phase.
    curl_easy_setopt(easy_, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(easy_, CURLOPT_LOW_SPEED_TIME, static_cast<long>(request_.stall_limit().count()));
    curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT, static_cast<long>(request_.stall_limit().count()));
  }
  // Nothing goes on the network yet; the transfer starts when run calls curl_multi_perform.
  if (auto added = curl_multi_add_handle(multi_, easy_); added != CURLM_OK)
    return std::unexpected(Error{curl_multi_strerror(added)});
  return {};
}

void Transfer::run() {
  // Each pass applies what other threads left under the mutex, lets curl work, and then sleeps in
  // poll until a wakeup or until one second passes.
  for (;;) {
    std::optional<std::expected<Chunk, BodyError>> delivered;
    bool resume = false;
    {
      std::lock_guard lock(mutex_);
      // abandon set this; the driver thread ends here, and the destructor frees the handles later.
      if (abandoned_) return;
      delivered = std::exchange(delivered_, std::nullopt);
      // The request flag is cleared either way, but a resume only happens if receiving is still
      // paused.
      resume = std::exchange(resume_requested_, false) && receive_paused_;
      if (resume) receive_paused_ = false;
    }
    bool flush = false;
    {
      std::lock_guard lock(mutex_);
      flush = flush_requested_;
    }
    // A reader waiting in next_chunk asked for the partly filled chunk.
    if (flush) push_filled_chunk();
    // A chunk from pull_chunk is taken before perform, so read can use it in this same pass.
    if (delivered) accept_body_chunk(std::move(*delivered));
    if (resume) apply_pause_state();

    int running = 0;
    curl_multi_perform(multi_, &running);
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
      if (message->msg == CURLMSG_DONE) {
        // finish publishes the outcome, and perform is not called again for this transfer.
        finish(message->data.result);
        return;
      }
    }
    // curl_multi_wakeup from another thread ends this wait early; the 1000 ms cap bounds the wait
    // if no wakeup comes.
    curl_multi_poll(multi_, nullptr, 0, 1000, nullptr);
  }
}

// ---- reply ---------------------------------------------------------------

size_t Transfer::on_header(char* data, size_t size, size_t count, void* self) {
  return static_cast<Transfer*>(self)->header_line({data, size * count});
}

size_t Transfer::header_line(std::string_view line) {
  // Each line is reported as consumed; returning less would make curl fail the transfer.
  const size_t consumed = line.size();
  if (head_sent_) return consumed;  // trailers
  if (line.starts_with("HTTP/")) {
    // A status line starts a new block, so headers from an earlier interim or redirect reply are
    // dropped.
    collected_.clear();
    return consumed;
  }
  auto text = trim_blanks(line);
  if (!text.empty()) {
    auto colon = text.find(':');
    // Lines without a colon are skipped.
    if (colon != std::string_view::npos)
      collected_.push_back(
          {std::string(text.substr(0, colon)), std::string(trim_blanks(text.substr(colon + 1)))});
    return consumed;
  }
  // End of one header block: skip interim replies and redirects curl follows itself.
  long status = 0;
  curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
  if (status >= 100 && status < 200) return consumed;
  // A redirect status is skipped only when a Location header came with it; a 302 without one
  // becomes the head.
  if (!request_.body() && is_followed_redirect(static_cast<int>(status)) &&
      find_header(collected_, "Location"))
    return consumed;

  // Stays -1 when curl has no length, which leaves content_length empty.
  curl_off_t length = -1;
  curl_easy_getinfo(easy_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  ResponseHead head{static_cast<int>(status), std::move(collected_), std::nullopt};
  if (length >= 0) head.content_length = static_cast<std::uint64_t>(length);
  head_sent_ = true;

  std::move_only_function<void()> parked;
  {
    std::lock_guard lock(mutex_);
    // abandon may already have stored an error head, which is kept.
    if (!head_) head_ = std::move(head);
    parked = head_waiter_.release();
  }
  // Runs after unlocking, as Waiter::release requires.
  resume(std::move(parked));
  return consumed;
}

size_t Transfer::on_write(char* data, size_t size, size_t count, void* self) {
  return static_cast<Transfer*>(self)->write(data, size * count);
}

size_t Transfer::write(const char* data, size_t length) {
  bool push_now = false;
  {
    std::lock_guard lock(mutex_);
    // Returning 0, less than length, makes curl fail the transfer with a write error.
    if (abandoned_) return 0;
    // While 4 MiB are queued, curl pauses receiving and delivers this same data again after it
    // resumes.
    if (queued_bytes_ >= kMaxQueuedBytes) {
      receive_paused_ = true;
      return CURL_WRITEFUNC_PAUSE;
    }
    // When the reader has nothing queued or asked for a flush, the bytes go out at once and do not
    // wait to fill 112 KiB.
    push_now = chunks_.empty() || flush_requested_;
  }
  // Copied outside the lock, so the reader never waits for a copy.
  if (filling_.empty()) filling_.reserve(std::max(length, kMaxChunkBytes));
  const auto* bytes = reinterpret_cast<const std::byte*>(data);
  filling_.insert(filling_.end(), bytes, bytes + length);
  if (push_now || filling_.size() >= kMaxChunkBytes) push_filled_chunk();
  return length;
}

void Transfer::push_filled_chunk() {
  // With nothing to push, flush_requested_ stays set, so the next write pushes at once.
  if (filling_.empty()) return;
  std::move_only_function<void()> parked;
  {
    std::lock_guard lock(mutex_);
    // queued_bytes_ counts only bytes in chunks_, not those still in filling_.
    queued_bytes_ += filling_.size();
    chunks_.push_back(std::exchange(filling_, {}));
    flush_requested_ = false;
    parked = chunk_waiter_.release();
  }
  resume(std::move(parked));
}

asio::awaitable<std::expected<ResponseHead, Error>> Transfer::head() {
  return head_waiter_.wait<std::expected<ResponseHead, Error>>(
      mutex_, [this] { return head_.has_value(); }, [this] { return std::move(*head_); });
}

asio::awaitable<std::expected<Chunk, Error>> Transfer::next_chunk() {
  return chunk_waiter_.wait<std::expected<Chunk, Error>>(
      mutex_,
      [this] {
        // ended_ with an empty queue makes take return end_error_ or an empty chunk, meaning end
        // of body.
        if (!chunks_.empty() || ended_) return true;
        // Bytes still being gathered on the driver side go out now.
        if (!flush_requested_) {
          flush_requested_ = true;
          curl_multi_wakeup(multi_);
        }
        return false;
      },
      [this]() -> std::expected<Chunk, Error> {
        if (chunks_.empty()) {
          if (end_error_) return std::unexpected(*end_error_);
          return Chunk{};
        }
        Chunk chunk = std::move(chunks_.front());
        chunks_.pop_front();
        queued_bytes_ -= chunk.size();
        // Resumes once at half the cap: when 4 MiB are queued and receiving is paused, run is
        // woken after reads bring the queue down to 2 MiB; resume_requested_ stops repeated
        // wakeups.
        if (receive_paused_ && !resume_requested_ && queued_bytes_ <= kMaxQueuedBytes / 2) {
          resume_requested_ = true;
          curl_multi_wakeup(multi_);
        }
        return chunk;
      });
}

void Transfer::abandon() {
  std::move_only_function<void()> head_parked;
  std::move_only_function<void()> chunk_parked;
  {
    std::lock_guard lock(mutex_);
    if (abandoned_) return;
    abandoned_ = true;
    Error error{"request abandoned"};
    if (!head_) head_ = std::unexpected(error);
    // Unread bytes are dropped so later reads see the abandon error; a body that already ended and
    // was fully read keeps its result.
    if (!ended_ || !chunks_.empty()) {
      chunks_.clear();
      queued_bytes_ = 0;
      ended_ = true;
      if (!end_error_) end_error_ = error;
    }
    head_parked = head_waiter_.release();
    chunk_parked = chunk_waiter_.release();
    // Wakes the driver so that run sees abandoned_ and returns.
    if (multi_ != nullptr) curl_multi_wakeup(multi_);
  }
  resume(std::move(head_parked));
  resume(std::move(chunk_parked));
}

void Transfer::finish(CURLcode result) {
  // Bytes still in filling_ join the queue before ended_ is set, so the reader gets them before
  // the end.
  push_filled_chunk();
  std::optional<Error> failure;
  if (result != CURLE_OK) failure = describe(result);
  std::move_only_function<void()> head_parked;
  std::move_only_function<void()> chunk_parked;
  {
    std::lock_guard lock(mutex_);
    // The transfer ended without a final head: an error head on failure, otherwise status 0 with
    // the headers collected so far.
    if (!head_) {
      if (failure)
        head_ = std::unexpected(*failure);
      else
        head_ = ResponseHead{0, std::move(collected_), std::nullopt};
    }
    ended_ = true;
    // An earlier error, such as the one from abandon, is kept over curl's result.
    if (failure && !end_error_) end_error_ = failure;
    head_parked = head_waiter_.release();
    chunk_parked = chunk_waiter_.release();
  }
  resume(std::move(head_parked));
  resume(std::move(chunk_parked));
}

Error Transfer::describe(CURLcode result) const {
  // A read abort follows a body failure, so the body's own message is reported in place of curl's.
  if (result == CURLE_ABORTED_BY_CALLBACK && body_failure_)
    return Error{fmt::format("request body failed: {}", body_failure_->message)};
  // error_buffer_ holds curl's detailed message when curl wrote one; otherwise the code's generic
  // text is used.
  if (error_buffer_[0] != '\0') return Error{error_buffer_};
  return Error{curl_easy_strerror(result)};
}

// ---- request body --------------------------------------------------------

size_t Transfer::on_read(char* buffer, size_t size, size_t count, void* self) {
  return static_cast<Transfer*>(self)->read(buffer, size * count);
}

size_t Transfer::read(char* buffer, size_t capacity) {
  // CURL_READFUNC_ABORT ends the transfer with CURLE_ABORTED_BY_CALLBACK, which describe maps back
  // to body_failure_.
  if (body_failure_) return CURL_READFUNC_ABORT;
  size_t copied = 0;
  while (copied < capacity) {
    // When current_ is used up, the prefetched chunk takes its place if one arrived; otherwise the
    // loop stops with what was copied.
    if (offset_ == current_.size()) {
      if (!prefetched_) break;
      current_ = std::move(*prefetched_);
      prefetched_.reset();
      offset_ = 0;
      continue;
    }
    const size_t n = std::min(capacity - copied, current_.size() - offset_);
    std::memcpy(buffer + copied, current_.data() + offset_, n);
    offset_ += n;
    copied += n;
  }
  // Copying may have emptied prefetched_, so the next pull starts here.
  pull_next_chunk_if_needed();
  if (copied > 0) return copied;
  // All declared bytes were accepted and sent, so 0 tells curl the body is complete.
  if (accepted_ == request_.body_length()) return 0;
  // Waits for the next chunk; accept_body_chunk lifts this pause when it arrives.
  send_paused_ = true;
  return CURL_READFUNC_PAUSE;
}

// Keeps one chunk ready behind the one being sent, so the body's producer
// works while curl writes.
void Transfer::pull_next_chunk_if_needed() {
  // At most one pull is outstanding, and none starts while a chunk waits in prefetched_, so the
  // producer runs only one chunk ahead of curl.
  if (chunk_in_flight_ || prefetched_ || body_failure_ || accepted_ == request_.body_length()) return;
  chunk_in_flight_ = true;
  // The coroutine holds a shared_ptr to this, so the Transfer outlives a pull that is still
  // running when the handle goes.
  asio::co_spawn(body_executor_, pull_chunk(shared_from_this()), asio::detached);
}

asio::awaitable<void> Transfer::pull_chunk(std::shared_ptr<Transfer> self) {
  auto body = self->request_.body();
  // Runs on the body executor, not the driver thread, so it only hands the result over under the
  // mutex.
  self->deliver_body_chunk(co_await body->next_chunk());
}

void Transfer::deliver_body_chunk(std::expected<Chunk, BodyError> chunk) {
  std::lock_guard lock(mutex_);
  // Only one pull is in flight at a time, so run has already taken any earlier value.
  delivered_ = std::move(chunk);
  curl_multi_wakeup(multi_);
}

void Transfer::accept_body_chunk(std::expected<Chunk, BodyError> chunk) {
  chunk_in_flight_ = false;
  // accepted_ never exceeds body_length, so remaining does not underflow.
  const std::uint64_t remaining = request_.body_length() - accepted_;
  if (!chunk) {
    body_failure_ = std::move(chunk.error());
  } else if (chunk->empty()) {
    // Pulls happen only while bytes remain, so an empty chunk is an early end.
    body_failure_ = BodyError{BodyErrorKind::other, fmt::format("the body ended after {} of its {} bytes",
                                                                accepted_, request_.body_length())};
  } else if (chunk->size() > remaining) {
    // Example: length 100 with 90 accepted; a 20-byte chunk exceeds the remaining 10 and fails the
    // body.
    body_failure_ = BodyError{BodyErrorKind::other,
                              fmt::format("the body is longer than its {} bytes", request_.body_length())};
  } else {
    accepted_ += chunk->size();
    // If read has used up current_, the chunk goes straight there; otherwise it waits in
    // prefetched_.
    if (offset_ == current_.size()) {
      current_ = std::move(*chunk);
      offset_ = 0;
    } else {
      prefetched_ = std::move(*chunk);
    }
    pull_next_chunk_if_needed();
  }
  // read paused sending for lack of data; a failure also lifts the pause so that read can return
  // the abort.
  if (send_paused_) {
    send_paused_ = false;
    apply_pause_state();
  }
}

void Transfer::apply_pause_state() {
  bool receive_paused = false;
  {
    std::lock_guard lock(mutex_);
    receive_paused = receive_paused_;
  }
  // curl_easy_pause sets both directions at once, so the receive flag read under the lock is
  // combined with the driver-only send flag.
  curl_easy_pause(easy_, (receive_paused ? CURLPAUSE_RECV : 0) | (send_paused_ ? CURLPAUSE_SEND : 0));
}

// ---- handle ----------------------------------------------------------------

TransferHandle::TransferHandle(std::shared_ptr<Transfer> transfer)
    : transfer_(std::move(transfer)), driver_([transfer = transfer_.get()] { transfer->run(); }) {}

TransferHandle::~TransferHandle() {
  // abandon makes run return so the join ends; the Transfer is released only after the join.
  transfer_->abandon();
  driver_.join();
}

}  // namespace kx4800::platform::http::detail
