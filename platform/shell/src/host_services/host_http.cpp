// HTTP from the pages through the program, for http:// URLs only. Each
// request runs on a thread of its own; a page may cancel it by the id it
// gave the request.
#include <atomic>
#include <map>
#include <mutex>
#include <thread>

#include "host_services/host_call.hpp"
#include "host_services/host_services_parts.hpp"
#include "host_services/http_fetch.hpp"

namespace kx4800::platform::shell {
namespace {

using core::Json;

// Maps a page-given request id to the cancel flag of the transfer running under it; the mutex is
// needed because fetch threads close entries while the service handlers open and cancel them.
class CancelFlags {
 public:
  std::shared_ptr<std::atomic<bool>> open(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    auto flag = std::make_shared<std::atomic<bool>>(false);
    // Reusing an id replaces the earlier entry, so the earlier transfer keeps its flag but can no
    // longer be cancelled by that id.
    flags_[id] = flag;
    return flag;
  }
  void close(std::uint64_t id, const std::shared_ptr<std::atomic<bool>>& flag) {
    std::lock_guard lock(mutex_);
    // Erases only while the entry still holds this transfer's own flag, so an older request that
    // finishes late under a reused id leaves the newer one's entry in place.
    if (auto found = flags_.find(id); found != flags_.end() && found->second == flag) flags_.erase(found);
  }
  // Returns false when no running request has this id, for example because it has already
  // finished; a set flag makes on_progress in http_fetch abort the transfer.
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
    // Without an unsigned "requestId" there is no flag, and the request cannot be cancelled.
    auto flag = id ? cancels->open(*id) : nullptr;
    // The thread owns copies of url and args and takes over reply; it is detached, so the handler
    // returns at once and reply is called later from the fetch thread.
    std::thread([cancels, id, flag, url = *url, args, reply = std::move(reply)] {
      auto result = http_fetch(url, args, flag);
      if (id) cancels->close(*id, flag);
      reply(std::move(result));
    }).detach();
  });
  shell.register_host_service("host:http.cancel", [cancels](const Json& args, core::CommandReply reply) {
    if (!args.is_object() || !args.contains("requestId") || !args["requestId"].is_number_unsigned())
      return refuse(reply, "host:http.cancel: argument \"requestId\" must be an unsigned integer");
    // Answers true when a running request's flag was set and false when the id was unknown.
    reply(Json(cancels->cancel(args["requestId"].get<std::uint64_t>())));
  });
}

}  // namespace kx4800::platform::shell
