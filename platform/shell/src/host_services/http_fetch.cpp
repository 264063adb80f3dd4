/*
 * Runs one HTTP request with curl's easy interface on the calling thread and turns the reply into
 * JSON. The URL, method and header text from the page is first checked for line breaks. curl is
 * then limited to plain http, redirects included, and its three callbacks share one Transfer:
 * on_body collects the body up to kHttpFetchBodyLimit, on_header gathers name/value pairs, and
 * on_progress polls the cancel flag. After the transfer, a cancel, an over-long body and a curl
 * error are reported in that order; otherwise status, headers and the body bytes are returned.
 */
#include "host_services/http_fetch.hpp"

#include <curl/curl.h>
#include <fmt/format.h>

#include <limits>
#include <string_view>

#include "host_services/host_call.hpp"

namespace kx4800::platform::shell {
namespace {

using core::Json;

// State that the callbacks share through their user pointer for the length of one
// curl_easy_perform.
struct Transfer {
  std::string body;
  bool too_long = false;
  Json headers = Json::array();
  std::shared_ptr<std::atomic<bool>> cancelled;
};

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  // The chunk is compared with the room left rather than added to body.size(), so nothing can
  // overflow, and body never grows past the limit, so the subtraction cannot wrap; e.g. with
  // 1048570 bytes held, a 10-byte chunk exceeds the 6 left and stops the transfer.
  if (size * count > kHttpFetchBodyLimit - transfer->body.size()) {
    transfer->too_long = true;
    return 0;  // curl stops the transfer
  }
  transfer->body.append(data, size * count);
  return size * count;
}

// Called once for each header line, the status line and the blank closing line included; lines
// without a colon are skipped, so only name/value pairs are kept, from every response along a
// redirect chain.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  std::string_view line(data, size * count);
  auto colon = line.find(':');
  if (colon != std::string_view::npos) {
    // Cuts leading spaces and tabs and trailing CR, LF and spaces; e.g. "Content-Type:
    // text/html\r\n" gives ["Content-Type", "text/html"].
    auto trim = [](std::string_view text) {
      while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
      while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' '))
        text.remove_suffix(1);
      return std::string(text);
    };
    static_cast<Transfer*>(user)->headers.push_back(
        {trim(line.substr(0, colon)), trim(line.substr(colon + 1))});
  }
  return size * count;
}

// A nonzero return makes curl abort with CURLE_ABORTED_BY_CALLBACK; without a flag the transfer
// ends only by itself or by its time-out.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* transfer = static_cast<Transfer*>(user);
  return transfer->cancelled && transfer->cancelled->load() ? 1 : 0;
}

// CR, LF or NUL would end a line of the request head early and let the
// page's text add lines of its own.
bool breaks_line(std::string_view text) {
  // The explicit length of 3 keeps the NUL in the set; a plain "\r\n\0" literal would end at the
  // NUL.
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

std::expected<void, std::string> check_request_text(const std::string& url, const Json& args) {
  constexpr std::string_view refused = " holds a line break or NUL character; nothing was sent";
  if (breaks_line(url)) return std::unexpected("host:http.fetch: the URL" + std::string(refused));
  if (breaks_line(optional_string_arg(args, "method").value_or("")))
    return std::unexpected("host:http.fetch: the method" + std::string(refused));
  if (auto given = args.find("headers"); given != args.end() && given->is_object())
    for (const auto& [name, value] : given->items())
      if (breaks_line(name) || (value.is_string() && breaks_line(value.get_ref<const std::string&>())))
        return std::unexpected("host:http.fetch: a header" + std::string(refused));
  return {};
}

}  // namespace

std::expected<Json, std::string> http_fetch(const std::string& url, const Json& args,
                                            std::shared_ptr<std::atomic<bool>> cancelled) {
  if (auto checked = check_request_text(url, args); !checked) return std::unexpected(checked.error());
  CURL* curl = curl_easy_init();
  if (curl == nullptr) return std::unexpected(std::string("HTTP request failed: no client"));
  Transfer transfer;
  transfer.cancelled = std::move(cancelled);
  curl_slist* headers = nullptr;
  // The empty "Expect:" header stops curl from sending "Expect: 100-continue" and then waiting
  // before it sends a body.
  headers = curl_slist_append(headers, "Expect:");
  if (auto given = args.find("headers"); given != args.end() && given->is_object())
    for (const auto& [name, value] : given->items())
      if (value.is_string())
        headers = curl_slist_append(headers, (name + ": " + value.get<std::string>()).c_str());
  std::string method = optional_string_arg(args, "method").value_or("GET");
  std::string body = optional_string_arg(args, "body").value_or("");

  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  // Only http is allowed, for the first request and for every redirect, so a redirect cannot lead
  // to another scheme.
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
  // POSTFIELDS does not copy its data, so body must stay alive until curl_easy_perform returns,
  // which it does as a local of this function.
  if (args.contains("body")) {
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  } else if (method == "HEAD") {
    // Without NOBODY, curl would wait after a HEAD request for a body that never comes.
    curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  }
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
  // curl turns progress callbacks off by default; without this line on_progress never runs and a
  // cancel has no effect.
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  // Keeps curl from using signals for its time-outs, which is needed because transfers run on
  // several threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  // A time-out too large for the client counts as none (0), not as a wrapped-around small one.
  if (auto timeout = args.find("timeoutMs"); timeout != args.end() && timeout->is_number_unsigned()) {
    const auto ms = timeout->get<std::uint64_t>();
    // e.g. 5000 gives 5000 ms, while 2^64-1 exceeds LONG_MAX and becomes 0.
    const long limit =
        ms > static_cast<std::uint64_t>(std::numeric_limits<long>::max()) ? 0L : static_cast<long>(ms);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, limit);
  }

  CURLcode code = curl_easy_perform(curl);
  long status = 0;
  // Read before cleanup; status stays 0 when no response arrived.
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  // A cancel is checked first and too_long next, because the 0 returned by on_body also ends the
  // transfer with a curl error code.
  if (code == CURLE_ABORTED_BY_CALLBACK) return std::unexpected(std::string("HTTP request cancelled"));
  if (transfer.too_long)
    return std::unexpected(fmt::format("HTTP request to {} failed: the reply body is longer than {} bytes",
                                       url, kHttpFetchBodyLimit));
  if (code != CURLE_OK)
    return std::unexpected("HTTP request to " + url + " failed: " + curl_easy_strerror(code));
  Json bytes = Json::array();
  // Each byte passes through unsigned char and becomes a number from 0 to 255, so a binary body
  // survives the trip through JSON.
  for (unsigned char byte : transfer.body) bytes.push_back(byte);
  return Json{{"status", status}, {"headers", std::move(transfer.headers)}, {"body", std::move(bytes)}};
}

}  // namespace kx4800::platform::shell
