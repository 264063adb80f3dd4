// HTTP from the pages through the program, for http:// URLs only. Each
// request runs on a thread of its own; a page may cancel it by the id it
// gave the request.
#include <curl/curl.h>

#include <atomic>
#include <limits>
#include <map>
#include <mutex>
#include <thread>

#include "host_services/host_call.hpp"
#include "host_services/host_services_parts.hpp"

namespace kx4800::platform::shell {
namespace {

using core::Json;

class CancelFlags {
 public:
  std::shared_ptr<std::atomic<bool>> open(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    auto flag = std::make_shared<std::atomic<bool>>(false);
    flags_[id] = flag;
    return flag;
  }
  void close(std::uint64_t id, const std::shared_ptr<std::atomic<bool>>& flag) {
    std::lock_guard lock(mutex_);
    if (auto found = flags_.find(id); found != flags_.end() && found->second == flag) flags_.erase(found);
  }
  bool cancel(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    auto found = flags_.find(id);
    if (found == flags_.end()) return false;
    found->second->store(true);
    return true;
  }

 private:
  std::mutex mutex_;
  std::map<std::uint64_t, std::shared_ptr<std::atomic<bool>>> flags_;
};

struct Transfer {
  std::string body;
  Json headers = Json::array();
  std::shared_ptr<std::atomic<bool>> cancelled;
};

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  static_cast<Transfer*>(user)->body.append(data, size * count);
  return size * count;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  std::string_view line(data, size * count);
  auto colon = line.find(':');
  if (colon != std::string_view::npos) {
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

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* transfer = static_cast<Transfer*>(user);
  return transfer->cancelled && transfer->cancelled->load() ? 1 : 0;
}

// One blocking request; the answer is {status, headers: [[name, value]], body: [bytes]}.
std::expected<Json, std::string> perform(const std::string& url, const Json& args,
                                         std::shared_ptr<std::atomic<bool>> cancelled) {
  CURL* curl = curl_easy_init();
  if (curl == nullptr) return std::unexpected(std::string("HTTP request failed: no client"));
  Transfer transfer;
  transfer.cancelled = std::move(cancelled);
  curl_slist* headers = nullptr;
  headers = curl_slist_append(headers, "Expect:");
  if (auto given = args.find("headers"); given != args.end() && given->is_object())
    for (const auto& [name, value] : given->items())
      if (value.is_string())
        headers = curl_slist_append(headers, (name + ": " + value.get<std::string>()).c_str());
  std::string method = optional_string_arg(args, "method").value_or("GET");
  std::string body = optional_string_arg(args, "body").value_or("");

  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
  if (args.contains("body")) {
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  } else if (method == "HEAD") {
    curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  }
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  // A time-out too large for the client counts as none (0), not as a wrapped-around small one.
  if (auto timeout = args.find("timeoutMs"); timeout != args.end() && timeout->is_number_unsigned()) {
    const auto ms = timeout->get<std::uint64_t>();
    const long limit =
        ms > static_cast<std::uint64_t>(std::numeric_limits<long>::max()) ? 0L : static_cast<long>(ms);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, limit);
  }

  CURLcode code = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  if (code == CURLE_ABORTED_BY_CALLBACK) return std::unexpected(std::string("HTTP request cancelled"));
  if (code != CURLE_OK)
    return std::unexpected("HTTP request to " + url + " failed: " + curl_easy_strerror(code));
  Json bytes = Json::array();
  for (unsigned char byte : transfer.body) bytes.push_back(byte);
  return Json{{"status", status}, {"headers", std::move(transfer.headers)}, {"body", std::move(bytes)}};
}

}  // namespace

void register_http_services(core::DesktopShell& shell) {
  auto cancels = std::make_shared<CancelFlags>();
  shell.register_host_service("host:http.fetch", [cancels](const Json& args, core::CommandReply reply) {
    auto url = string_arg(args, "http.fetch", "url");
    if (!url) return refuse(reply, url.error());
    if (auto granted = check_url_for_http(*url); !granted) return refuse(reply, granted.error());
    std::optional<std::uint64_t> id;
    if (auto given = args.find("requestId"); given != args.end() && given->is_number_unsigned())
      id = given->get<std::uint64_t>();
    auto flag = id ? cancels->open(*id) : nullptr;
    std::thread([cancels, id, flag, url = *url, args, reply = std::move(reply)] {
      auto result = perform(url, args, flag);
      if (id) cancels->close(*id, flag);
      reply(std::move(result));
    }).detach();
  });
  shell.register_host_service("host:http.cancel", [cancels](const Json& args, core::CommandReply reply) {
    if (!args.is_object() || !args.contains("requestId") || !args["requestId"].is_number_unsigned())
      return refuse(reply, "host:http.cancel: argument \"requestId\" must be an unsigned integer");
    reply(Json(cancels->cancel(args["requestId"].get<std::uint64_t>())));
  });
}

}  // namespace kx4800::platform::shell
