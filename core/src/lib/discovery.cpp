/*
 * Runs multicast DNS discovery as a coroutine. It creates a daemon on the mDNS port, starts
 * browsing the KX4800 service type and monitors the daemon. It then waits on one shared
 * ReadySignal that cancellation and both event channels notify. Each pass takes at most one event
 * from a randomly ordered source: browse events go to on_service_resolved or on_service_removed,
 * and a new local address restarts the browse. Set-up failures, and any exception escaping the
 * task, end the process through fatal_stop. start_discovery runs the coroutine on a strand of its
 * own.
 */
#include "lib/discovery.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <array>
#include <asio/co_spawn.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>
#include <random>

#include "kx4800/platform/runtime/fatal_stop.hpp"
#include "lib/discovery_events.hpp"

namespace kx4800::core {
namespace {

namespace mdns = platform::mdns;
using namespace std::chrono_literals;

constexpr std::uint16_t kMdnsPort = 5353;
constexpr auto kIpCheckInterval = 1s;

// Uses the library's named logger when one is registered, and falls back to spdlog's default
// logger otherwise.
std::shared_ptr<spdlog::logger> core_logger() {
  if (auto logger = spdlog::get("kx4800_interface_lib")) return logger;
  return spdlog::default_logger();
}

// Formats the failed step and its error as "what: error" and stops the process. Because it is
// noreturn, callers need no value after the call.
template <typename Error>
[[noreturn]] void fatal(std::string_view what, const Error& error) {
  platform::runtime::fatal_stop(fmt::format("{}: {}", what, error));
}

// Wakes the task whenever the channel has something for it.
template <typename Channel>
void wake_on(const Channel& channel, const std::shared_ptr<mdns::ReadySignal>& ready) {
  // The callback keeps only a weak reference, so once the task has ended and dropped the signal, a
  // late notification from the channel does nothing.
  channel->on_ready([weak = std::weak_ptr(ready)] {
    if (auto signal = weak.lock()) signal->notify();
  });
}

}  // namespace

asio::awaitable<void> discover_kx4800s(std::shared_ptr<EventEmitter> events, Kx4800DevicesState& devices,
                                       platform::runtime::CancellationToken token) {
  const auto log = core_logger();
  const std::string service_type(kKx4800ServiceType);

  auto created = mdns::ServiceDaemon::create(kMdnsPort);
  if (!created) fatal("Failed to create mDNS daemon", created.error());
  auto daemon = std::move(*created);
  if (auto set = daemon->set_ip_check_interval(kIpCheckInterval); !set)
    fatal("Failed to set IP check interval", set.error());
  auto browse = daemon->browse(service_type);
  if (!browse) fatal("Failed to start browsing mDNS services", browse.error());
  auto browse_events = std::move(*browse);
  auto monitor = daemon->monitor();
  if (!monitor) fatal("Failed to start monitoring mDNS daemon", monitor.error());
  auto daemon_events = std::move(*monitor);
  log->info("Started mDNS discovery");

  // One signal serves every source. It is created with the task's executor.
  auto ready = std::make_shared<mdns::ReadySignal>(co_await asio::this_coro::executor);
  // Cancellation notifies the same signal, so a task asleep in ready->wait() wakes up and then
  // sees is_cancelled.
  token.on_cancel([weak = std::weak_ptr(ready)] {
    if (auto signal = weak.lock()) signal->notify();
  });
  wake_on(browse_events, ready);
  wake_on(daemon_events, ready);

  DiscoveryContext context{*events, devices, *log};
  enum Source { cancellation, daemon_event, browse_event };
  // The order is shuffled on every pass so that a busy source cannot keep the others waiting.
  std::array<Source, 3> order{cancellation, daemon_event, browse_event};
  std::minstd_rand random(std::random_device{}());

  // Each pass handles at most one event and then reshuffles. The task sleeps only when every
  // source came up empty.
  for (;;) {
    // No source has priority: they are looked at in a new random order every time.
    std::shuffle(order.begin(), order.end(), random);
    bool handled = false;
    for (const auto source : order) {
      // Cancellation is checked as one source among three, so in some passes an event may still be
      // handled first. Once cancellation is seen, the daemon is shut down and the task returns.
      if (source == cancellation && token.is_cancelled()) {
        if (auto stopped = daemon->shutdown(); !stopped)
          fatal("Failed to shut down mDNS daemon", stopped.error());
        log->info("Stopped mDNS discovery");
        co_return;
      }
      if (source == daemon_event) {
        auto event = daemon_events->try_receive();
        if (!event) continue;
        handled = true;
        if (const auto* error = std::get_if<mdns::DaemonError>(&*event)) {
          log->error("mDNS daemon error: {}", error->message);
        } else if (const auto* added = std::get_if<mdns::AddressAdded>(&*event)) {
          log->info("New network address detected: {}, re-querying mDNS services",
                    added->address.to_string());
          // Browsing is stopped and started again so the service is queried on the new address
          // too. A failed stop is only a warning, but a failed restart is fatal.
          if (auto stopped = daemon->stop_browse(service_type); !stopped)
            log->warn("Failed to stop browse: {}", stopped.error());
          auto restarted = daemon->browse(service_type);
          if (!restarted) fatal("Failed to restart browsing mDNS services", restarted.error());
          // The old channel is replaced here, so the new one needs its own wake-up hook on the
          // shared signal.
          browse_events = std::move(*restarted);
          wake_on(browse_events, ready);
        }
        // Leaving the inner loop starts a new pass with a fresh shuffle.
        break;
      }
      if (source == browse_event) {
        auto event = browse_events->try_receive();
        if (!event) continue;
        handled = true;
        if (const auto* resolved = std::get_if<mdns::ServiceResolved>(&*event))
          on_service_resolved(context, *resolved);
        else if (const auto* removed = std::get_if<mdns::ServiceRemoved>(&*event))
          on_service_removed(context, *removed);
        break;
      }
    }
    // If any source gave an event, the pass repeats at once because more may be waiting.
    if (!handled) co_await ready->wait();
  }
}

void start_discovery(asio::io_context& io, std::shared_ptr<EventEmitter> events, Kx4800DevicesState& devices,
                     platform::runtime::CancellationToken token) {
  // The completion handler gets an exception only when the coroutine threw. A std::exception stops
  // the process with its message; anything else stops it with a generic one.
  asio::co_spawn(asio::make_strand(io), discover_kx4800s(std::move(events), devices, std::move(token)),
                 [](const std::exception_ptr& failure) {
                   if (!failure) return;
                   try {
                     std::rethrow_exception(failure);
                   } catch (const std::exception& error) {
                     platform::runtime::fatal_stop(fmt::format("Discovery task failed: {}", error.what()));
                   } catch (...) {
                     platform::runtime::fatal_stop("Discovery task failed");
                   }
                 });
}

}  // namespace kx4800::core
