/*
 * Runs a multicast DNS browser on its own thread. Impl opens an IPv4 and an IPv6 socket, and from
 * then on an asio io_context on a private thread owns all state. Public calls only post work to
 * that thread through run, and they fail once shutdown has begun. A 100 ms tick rechecks
 * interfaces, expires cache entries and sends due queries. Each received response is admitted to
 * the cache, every browse is re-evaluated, and queries go out at once. Browse events go to each
 * browse's channel and daemon events to monitors, buffered until the first monitor exists. stop,
 * posted by shutdown or the destructor, tears everything down so the thread can end.
 */
#include "kx4800/platform/mdns/service_daemon.hpp"

#include <net/if.h>

#include <algorithm>
#include <asio/executor_work_guard.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <atomic>
#include <map>
#include <optional>
#include <set>
#include <thread>

#include "browse.hpp"
#include "dns_message.hpp"
#include "interfaces.hpp"
#include "multicast_socket.hpp"
#include "record_cache.hpp"
#include "resolver.hpp"

namespace kx4800::platform::mdns {
namespace {

constexpr auto kTick = std::chrono::milliseconds(100);
constexpr auto kMaxBrowseInterval = std::chrono::hours(1);
constexpr auto kMaxResolveInterval = std::chrono::seconds(60);
constexpr std::size_t kMaxEarlyEvents = 64;
constexpr std::size_t kMaxQuestionsPerQuery = 64;
// A record of TTL 120 received at t is asked for again at t + 96, 102, 108 and 114 s, unless a new
// copy arrives first.
constexpr int kRefreshSteps = 4;  // at 80, 85, 90 and 95 % of a record's lifetime
const std::string kNotRunning = "mDNS daemon is not running";

std::string interface_name(unsigned index) {
  char name[IF_NAMESIZE] = {};
  // An index with no name, such as that of an interface that has gone, is shown by number instead.
  if (::if_indextoname(index, name) == nullptr) return "interface " + std::to_string(index);
  return name;
}

const char* family_name(Family family) { return family == Family::v4 ? "IPv4" : "IPv6"; }

}  // namespace

class ServiceDaemon::Impl {
 public:
  explicit Impl(std::uint16_t port) : port_(port), tick_(io_) {}

  // Runs on the caller's thread before the io thread starts, so nothing else touches the state
  // yet. It succeeds if either family opens. Each failure is reported and, with no monitor yet,
  // lands in the early events that the first monitor receives.
  std::expected<void, std::string> open() {
    std::string failures;
    for (auto family : {Family::v4, Family::v6}) {
      auto socket = MulticastSocket::open(io_, family, port_);
      if (!socket) {
        const auto message = std::string(family_name(family)) + " socket: " + socket.error();
        failures += failures.empty() ? message : "; " + message;
        report(DaemonError{message});
        continue;
      }
      (family == Family::v4 ? v4_ : v6_) = std::move(*socket);
    }
    if (!v4_ && !v6_) return std::unexpected(failures);
    for (auto* socket : {v4_.get(), v6_.get()})
      if (socket != nullptr) socket->start([this](const Datagram& datagram) { on_datagram(datagram); });
    // The first scan joins the group on each interface that has an address before the first tick,
    // and it records a baseline so no address events are reported for it.
    check_interfaces(Clock::now());
    schedule_tick();
    // The guard keeps io_.run from returning until stop resets it.
    work_.emplace(asio::make_work_guard(io_));
    thread_ = std::thread([this] { io_.run(); });
    return {};
  }

  ~Impl() {
    // After shutdown, running_ is already false, so the destructor only waits for the thread;
    // otherwise it posts stop itself. The join comes second because stop runs on that thread.
    if (running_.exchange(false)) asio::post(io_, [this] { stop(); });
    if (thread_.joinable()) thread_.join();
  }

  std::expected<void, std::string> set_ip_check_interval(std::chrono::milliseconds interval) {
    if (interval <= std::chrono::milliseconds::zero()) return std::unexpected("interval must be positive");
    return run([this, interval] {
      // The new interval applies at once: the next check moves to one interval from now.
      ip_check_interval_ = interval;
      next_ip_check_ = Clock::now() + interval;
    });
  }

  std::expected<BrowseChannel, std::string> browse(const std::string& service_type) {
    auto channel = std::make_shared<EventChannel<BrowseEvent>>();
    // The channel is returned before the work runs. SearchStarted and any events from records
    // already cached arrive on it once the io thread gets to it.
    auto started = run([this, service_type, channel] { start_browse(service_type, channel); });
    if (!started) return std::unexpected(started.error());
    return channel;
  }

  std::expected<void, std::string> stop_browse(const std::string& service_type) {
    // A type that is not being browsed is ignored.
    return run([this, service_type] { end_browse(dns::Name::from_dotted(service_type).key()); });
  }

  std::expected<DaemonChannel, std::string> monitor() {
    auto channel = std::make_shared<EventChannel<DaemonEvent>>();
    auto started = run([this, channel] {
      // Only the first monitor receives the buffered events, since they are cleared here.
      for (auto& event : early_events_) channel->send(std::move(event));
      early_events_.clear();
      monitors_.push_back(channel);
    });
    if (!started) return std::unexpected(started.error());
    return channel;
  }

  std::expected<void, std::string> shutdown() {
    // exchange lets only the first call through; later calls, and every posting method after it,
    // get kNotRunning.
    if (!running_.exchange(false)) return std::unexpected(kNotRunning);
    asio::post(io_, [this] { stop(); });
    return {};
  }

 private:
  struct Browsing : Browse {
    BrowseChannel channel;
  };

  template <typename Work>
  std::expected<void, std::string> run(Work work) {
    // The check runs on the calling thread; the posted work runs later on the io thread, in
    // posting order.
    if (!running_.load()) return std::unexpected(kNotRunning);
    asio::post(io_, std::move(work));
    return {};
  }

  void report(DaemonEvent event) {
    if (monitors_.empty()) {
      // Events beyond kMaxEarlyEvents that arrive before any monitor exists are dropped.
      if (early_events_.size() < kMaxEarlyEvents) early_events_.push_back(std::move(event));
      return;
    }
    for (auto& monitor : monitors_) monitor->send(event);
  }

  void stop() {
    tick_.cancel();
    for (auto* socket : {v4_.get(), v6_.get()})
      if (socket != nullptr) socket->close();
    while (!browses_.empty()) end_browse(browses_.begin()->first);
    for (auto& monitor : monitors_) monitor->close();
    monitors_.clear();
    // With the timer cancelled, the sockets closed and the guard gone, io_.run returns once its
    // pending handlers are done.
    work_.reset();
  }

  void schedule_tick() {
    tick_.expires_after(kTick);
    tick_.async_wait([this](const asio::error_code& error) {
      // A cancelled wait, as stop causes, ends the chain of ticks.
      if (error) return;
      on_tick();
      schedule_tick();
    });
  }

  void on_tick() {
    const auto now = Clock::now();
    if (now >= next_ip_check_) check_interfaces(now);
    // Browses are re-evaluated here only when at least one entry expired.
    if (!cache_.expire(now).empty()) evaluate_browses(now);
    send_due_queries(now);
  }

  // --- browsing ---------------------------------------------------------

  void start_browse(const std::string& service_type, const BrowseChannel& channel) {
    const auto type = dns::Name::from_dotted(service_type);
    // A second browse of the same type replaces the first: the old channel gets SearchStopped and
    // is closed.
    end_browse(type.key());
    auto& browse = browses_[type.key()];
    browse.service_type = service_type;
    browse.type = type;
    browse.channel = channel;
    // Set to now so the first PTR query goes out in the send_due_queries below.
    browse.next_query = Clock::now();
    channel->send(SearchStarted{service_type});
    const auto now = Clock::now();
    // Records already in the cache produce events right away, before any new answer arrives.
    evaluate(browse, now);
    send_due_queries(now);
  }

  void end_browse(const std::string& key) {
    auto found = browses_.find(key);
    if (found == browses_.end()) return;
    found->second.channel->send(SearchStopped{found->second.service_type});
    found->second.channel->close();
    browses_.erase(found);
  }

  void evaluate_browses(Clock::time_point now) {
    for (auto& [key, browse] : browses_) evaluate(browse, now);
  }

  // Tells the browse's channel what changed since it last looked.
  void evaluate(Browsing& browse, Clock::time_point now) {
    std::vector<BrowseEvent> events;
    mdns::evaluate(browse, cache_, now, events);
    for (auto& event : events) browse.channel->send(std::move(event));
  }

  // --- querying ---------------------------------------------------------

  void send_due_queries(Clock::time_point now) {
    // Everything due at this moment goes into one query message, which is sent once on every
    // joined interface.
    dns::Message query;
    std::set<std::string> asked;
    auto ask = [&](const dns::Name& name, std::uint16_t type) {
      // Questions past kMaxQuestionsPerQuery are left out, and a name and type already asked is
      // not repeated.
      if (query.questions.size() >= kMaxQuestionsPerQuery) return;
      if (asked.insert(name.key() + "/" + std::to_string(type)).second)
        query.questions.push_back({name, type, false});
    };
    // Collects the name-and-type keys the browses care about, so the refresh pass below re-asks
    // only for those and lets other records lapse.
    std::set<std::string> interesting;
    for (auto& [key, browse] : browses_) {
      interesting.insert(browse.type.key() + "/" + std::to_string(dns::kTypePtr));
      if (browse.next_query <= now) {
        ask(browse.type, dns::kTypePtr);
        for (const auto* entry : cache_.find(browse.type, dns::kTypePtr))
          if (entry->fresh_at(now)) add_known_answer(query, entry->record, now - entry->received);
        browse.next_query = now + browse.interval;
        // Each query doubles the wait before the next one, up to one hour.
        browse.interval = std::min<Clock::duration>(browse.interval * 2, kMaxBrowseInterval);
      }
      for (auto& [instance_key, instance] : browse.instances) {
        for (auto type : {dns::kTypeSrv, dns::kTypeTxt})
          interesting.insert(instance_key + "/" + std::to_string(type));
        if (instance.host)
          for (auto type : {dns::kTypeA, dns::kTypeAaaa})
            interesting.insert(instance.host->key() + "/" + std::to_string(type));
        // Instances that are resolved, or whose next query is not yet due, are not asked for.
        if (instance.missing == Missing::nothing || instance.next_query > now) continue;
        if (instance.missing == Missing::service) {
          ask(instance.name, dns::kTypeSrv);
          ask(instance.name, dns::kTypeTxt);
        } else if (instance.host) {
          ask(*instance.host, dns::kTypeA);
          ask(*instance.host, dns::kTypeAaaa);
        }
        instance.next_query = now + instance.interval;
        instance.interval = std::min<Clock::duration>(instance.interval * 2, kMaxResolveInterval);
      }
    }
    cache_.for_each([&](CacheEntry& entry) {
      // A TTL of 0 is skipped before the division below, and withdrawn records are left to expire.
      if (entry.withdrawn || entry.refreshes_sent >= kRefreshSteps || entry.record.ttl == 0) return;
      const auto key = entry.record.name.key() + "/" + std::to_string(entry.record.type);
      if (!interesting.contains(key)) return;
      const double lived = std::chrono::duration<double>(now - entry.received).count() / entry.record.ttl;
      // Each refresh sent raises the threshold by five points: the first needs 80 % of the TTL and
      // the fourth 95 %.
      if (lived < 0.80 + 0.05 * entry.refreshes_sent) return;
      ++entry.refreshes_sent;
      ask(entry.record.name, entry.record.type);
    });
    // No message is sent when nothing is due.
    if (!query.questions.empty()) send(dns::serialize(query));
  }

  static void add_known_answer(dns::Message& query, const dns::Record& record, Clock::duration age) {
    for (const auto& known : query.answers)
      if (known.name.equals(record.name) && dns::same_data(known.data, record.data)) return;
    auto answer = record;
    const auto elapsed =
        static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::seconds>(age).count());
    // The TTL sent is what remains. A TTL of 4500 cached 1000.7 s ago goes out as 3500, and one
    // older than its TTL goes out as 0.
    answer.ttl = record.ttl > elapsed ? record.ttl - elapsed : 0;
    // Only the copy loses the flag; the cached record keeps it.
    answer.cache_flush = false;
    query.answers.push_back(std::move(answer));
  }

  void send(const std::vector<std::uint8_t>& bytes) {
    // Sends go only to the family and interface pairs where the group was joined, skipping a
    // family whose socket did not open.
    for (const auto& [family, index] : joined_) {
      auto* socket = family == Family::v4 ? v4_.get() : v6_.get();
      if (socket == nullptr) continue;
      const auto where = std::make_pair(family, index);
      auto sent = socket->send(bytes, index);
      if (sent) {
        send_failures_.erase(where);
      } else if (send_failures_.insert(where).second) {
        report(DaemonError{std::string("Failed to send an ") + family_name(family) + " query on " +
                           interface_name(index) + ": " + sent.error()});
      }
    }
  }

  // --- receiving --------------------------------------------------------

  void on_datagram(const Datagram& datagram) {
    if (datagram.source.port() != port_) return;  // not a multicast DNS responder
    // Only a neighbour on the link it arrived on may answer: anything routed
    // here from further away is dropped.
    if (!on_link(datagram.source.address(), datagram.interface_index, addresses_)) return;
    auto message = dns::parse(datagram.bytes);
    // Packets that fail to parse, and queries, are ignored.
    if (!message || !message->is_response()) return;
    const auto now = Clock::now();
    std::vector<dns::Name> types;
    for (const auto& [key, browse] : browses_) types.push_back(browse.type);
    // The browsed types let admit keep only records that bear on a browse.
    admit(cache_, *message, types, datagram.interface_index, now);
    evaluate_browses(now);
    // Queries follow right away, so a newly seen instance or host is asked for without waiting for
    // the tick.
    send_due_queries(now);
  }

  // --- interfaces -------------------------------------------------------

  void check_interfaces(Clock::time_point now) {
    // The next check is counted from this one, whether the tick or open made the call.
    next_ip_check_ = now + ip_check_interval_;
    auto current = list_interface_addresses();
    // The first scan only sets the baseline; later scans report each address that appeared or went
    // away.
    if (scanned_once_) {
      for (const auto& address : current)
        if (std::find(addresses_.begin(), addresses_.end(), address) == addresses_.end())
          report(AddressAdded{address.address, address.name});
      for (const auto& address : addresses_)
        if (std::find(current.begin(), current.end(), address) == current.end())
          report(AddressRemoved{address.address, address.name});
    }
    std::set<std::pair<Family, unsigned>> wanted;
    for (const auto& address : current)
      wanted.insert({address.address.is_v4() ? Family::v4 : Family::v6, address.index});
    bool joined_new = false;
    for (const auto& where : wanted) {
      if (joined_.contains(where)) continue;
      auto* socket = where.first == Family::v4 ? v4_.get() : v6_.get();
      if (socket == nullptr) continue;
      // A failed join is reported once per pair and retried on each scan, until it succeeds or the
      // interface no longer has an address of that family.
      if (auto joined = socket->join(where.second); !joined) {
        if (join_failures_.insert(where).second)
          report(DaemonError{std::string("Failed to join the ") + family_name(where.first) +
                             " multicast group on " + interface_name(where.second) + ": " + joined.error()});
        continue;
      }
      join_failures_.erase(where);
      joined_.insert(where);
      joined_new = true;
    }
    // Pairs whose interface no longer has an address of that family are forgotten, so the group is
    // joined again if one comes back.
    std::erase_if(joined_, [&](const auto& where) { return !wanted.contains(where); });
    std::erase_if(join_failures_, [&](const auto& where) { return !wanted.contains(where); });
    // This is skipped on the first scan, which open makes before any browse exists.
    if (joined_new && scanned_once_) {
      for (auto& [key, browse] : browses_) {  // a new network: ask it at once
        browse.next_query = now;
        browse.interval = kFirstRetry;
      }
    }
    addresses_ = std::move(current);
    scanned_once_ = true;
  }

  std::uint16_t port_;
  asio::io_context io_;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work_;
  std::thread thread_;
  // Set false by the first shutdown or by the destructor, and never set true again.
  std::atomic<bool> running_{true};
  std::unique_ptr<MulticastSocket> v4_;
  std::unique_ptr<MulticastSocket> v6_;
  asio::steady_timer tick_;
  RecordCache cache_;
  std::map<std::string, Browsing> browses_;
  std::vector<DaemonChannel> monitors_;
  std::vector<DaemonEvent> early_events_;
  std::chrono::milliseconds ip_check_interval_{1000};
  Clock::time_point next_ip_check_;
  std::vector<InterfaceAddress> addresses_;
  bool scanned_once_ = false;
  // Pairs of family and interface index where the group is joined; send uses them as its
  // destinations.
  std::set<std::pair<Family, unsigned>> joined_;
  std::set<std::pair<Family, unsigned>> join_failures_;
  // Pairs whose last send failed, so each failure is reported only once.
  std::set<std::pair<Family, unsigned>> send_failures_;
};

ServiceDaemon::ServiceDaemon(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
ServiceDaemon::~ServiceDaemon() = default;

std::expected<std::unique_ptr<ServiceDaemon>, std::string> ServiceDaemon::create(std::uint16_t port) {
  auto impl = std::make_shared<Impl>(port);
  // If neither socket opens, the Impl is destroyed here. No thread was started, so nothing is
  // joined.
  if (auto opened = impl->open(); !opened) return std::unexpected(opened.error());
  return std::unique_ptr<ServiceDaemon>(new ServiceDaemon(std::move(impl)));
}

std::expected<void, std::string> ServiceDaemon::set_ip_check_interval(std::chrono::milliseconds interval) {
  return impl_->set_ip_check_interval(interval);
}
std::expected<BrowseChannel, std::string> ServiceDaemon::browse(const std::string& service_type) {
  return impl_->browse(service_type);
}
std::expected<void, std::string> ServiceDaemon::stop_browse(const std::string& service_type) {
  return impl_->stop_browse(service_type);
}
std::expected<DaemonChannel, std::string> ServiceDaemon::monitor() { return impl_->monitor(); }
std::expected<void, std::string> ServiceDaemon::shutdown() { return impl_->shutdown(); }

}  // namespace kx4800::platform::mdns
