/*
 * Tests discovery event handling without a network: sorted insertion and merging of units, host
 * name extraction, address filtering, and the log lines and events that on_service_resolved and
 * on_service_removed produce. A recording emitter keeps each event sent and checks, at each emit,
 * that the unit list is locked. Log output goes to a string stream with a level-and-message
 * pattern, so whole lines can be compared exactly.
 */
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include <sstream>

#include "lib/devices_state.hpp"
#include "lib/discovery_events.hpp"

using namespace kx4800::core;
namespace mdns = kx4800::platform::mdns;

namespace {

// Keeps every event sent, or fails with `failure` when that text is set.
struct RecordingEmitter : EventEmitter {
  std::vector<std::pair<std::string, Json>> sent;
  Kx4800DevicesState* devices = nullptr;
  // Stays true unless some emit found the list's mutex free.
  bool locked_while_sent = true;
  std::string failure;
  std::expected<void, std::string> emit(std::string_view event, const Json& payload) override {
    if (devices != nullptr && devices->mutex.try_lock()) {  // the list must be locked while we are told
      devices->mutex.unlock();
      locked_while_sent = false;
    }
    // A set failure is returned before recording, so a failed event is not kept.
    if (!failure.empty()) return std::unexpected(failure);
    sent.emplace_back(event, payload);
    return {};
  }
};

struct DiscoveryEvents : ::testing::Test {
  std::ostringstream lines;
  // Named like the core's logger and writing into `lines`, so tests read exactly what the handlers
  // logged.
  spdlog::logger log{"kx4800_interface_lib", std::make_shared<spdlog::sinks::ostream_sink_st>(lines)};
  RecordingEmitter events;
  Kx4800DevicesState devices;
  DiscoveryContext context{events, devices, log};

  void SetUp() override {
    // With "%l %v", lines look like "info Service resolved: kx-a".
    log.set_pattern("%l %v");
    events.devices = &devices;
  }
  // Returns the lines logged so far and starts a fresh buffer.
  std::string take_lines() { return std::exchange(lines, std::ostringstream{}).str(); }
  std::vector<std::string> hostnames() {
    std::vector<std::string> names;
    for (const auto& device : devices.devices) names.push_back(device.hostname);
    return names;
  }
};

// Every address goes to the scoped list on interface 2, and link-local IPv6 also gets that scope
// id. IPv4 addresses are added to the IPv4 list as well.
mdns::ServiceResolved resolved(const std::string& instance, std::uint16_t port,
                               std::vector<std::string> ips) {
  mdns::ServiceResolved event;
  event.service_type = "_kx4800_server._tcp.local.";
  event.fullname = instance + "._kx4800_server._tcp.local.";
  event.port = port;
  unsigned interface = 2;
  for (const auto& ip : ips) {
    auto address = asio::ip::make_address(ip);
    if (address.is_v6() && address.to_v6().is_link_local()) {
      auto v6 = address.to_v6();
      v6.scope_id(interface);
      address = v6;
    }
    event.addresses.push_back({address, interface});
    if (address.is_v4()) event.ipv4_addresses.push_back(address.to_v4());
  }
  return event;
}

mdns::ServiceRemoved removed(const std::string& instance) {
  return {"_kx4800_server._tcp.local.", instance + "._kx4800_server._tcp.local."};
}

}  // namespace

// Byte order puts upper-case "KX-c" before "kx-a" and "kx-b". A repeat with nothing new returns
// false, while a new port or a new address returns true. New addresses are appended after the
// known ones, which are never replaced.
TEST(SortedUniqueAppend, KeepsByteOrderAndOnlyGrowsAddresses) {
  std::vector<KX4800Device> list;
  EXPECT_TRUE(sorted_unique_append(list, {{"192.168.1.40"}, "kx-b", 8080}));
  EXPECT_TRUE(sorted_unique_append(list, {{"192.168.1.41"}, "KX-c", 8080}));
  EXPECT_TRUE(sorted_unique_append(list, {{"192.168.1.42"}, "kx-a", 8080}));
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].hostname, "KX-c");
  EXPECT_EQ(list[1].hostname, "kx-a");
  EXPECT_EQ(list[2].hostname, "kx-b");

  EXPECT_FALSE(sorted_unique_append(list, {{"192.168.1.40"}, "kx-b", 8080}));
  EXPECT_TRUE(sorted_unique_append(list, {{"192.168.1.40"}, "kx-b", 9090}));  // new port
  EXPECT_TRUE(sorted_unique_append(list, {{"192.168.1.50", "192.168.1.40"}, "kx-b", 9090}));
  EXPECT_FALSE(sorted_unique_append(list, {{"192.168.1.50"}, "kx-b", 9090}));  // a subset changes nothing
  EXPECT_EQ(list[2].ips, (std::vector<std::string>{"192.168.1.40", "192.168.1.50"}));
  EXPECT_EQ(list[2].port, 9090);
  // The dump keeps to_json's key order: ips, hostname, port.
  EXPECT_EQ(Json(list[2]).dump(), R"({"ips":["192.168.1.40","192.168.1.50"],"hostname":"kx-b","port":9090})");
}

// The suffix must match exactly and with the same case. A full name without the final dot, or the
// type alone without a leading dot, is returned whole, and an empty instance gives "".
TEST(HostnameFromFullname, StripsTheExactSuffixOnly) {
  const struct {
    const char* fullname;
    const char* hostname;
  } cases[] = {
      {"kx-a._kx4800_server._tcp.local.", "kx-a"},
      {"._kx4800_server._tcp.local.", ""},
      {"KX4816Q-000042._kx4800_server._tcp.local.", "KX4816Q-000042"},
      {"kx-a._KX4800_server._tcp.local.", "kx-a._KX4800_server._tcp.local."},  // case-sensitive
      {"kx-a._kx4800_server._tcp.local", "kx-a._kx4800_server._tcp.local"},
      {"_kx4800_server._tcp.local.", "_kx4800_server._tcp.local."},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(hostname_from_fullname(c.fullname), c.hostname) << c.fullname;
}

TEST(ListedAddresses, DropsPodAndLinkLocalAddressesAndPutsIpv4First) {
  auto event =
      resolved("kx-a", 8080,
               {"fd00:77::1", "10.88.0.5", "192.168.1.40", "fe80::1", "10.89.0.1", "febf::1", "fec0::1"});
  // Also seen on another interface.
  event.addresses.push_back({asio::ip::make_address("192.168.1.40"), 3});
  event.ipv4_addresses.push_back(asio::ip::make_address_v4("192.168.1.40"));
  event.addresses.push_back({asio::ip::make_address("fd00:77::1"), 3});
  // The duplicates on interface 3 still yield one text each, with IPv4 first in the given order
  // and then IPv6.
  EXPECT_EQ(listed_addresses(event),
            (std::vector<std::string>{"192.168.1.40", "10.89.0.1", "fd00:77::1", "fec0::1"}));
  // With nothing listable, the result is empty.
  EXPECT_TRUE(listed_addresses(resolved("kx-a", 8080, {"10.88.3.4", "fe80::2"})).empty());
}

TEST_F(DiscoveryEvents, ResolutionSendsTheEventUnderTheLockEvenWithoutChange) {
  on_service_resolved(context, resolved("kx-a", 8080, {"10.88.0.5", "192.168.1.40"}));
  EXPECT_EQ(take_lines(), "info Service resolved: kx-a\ninfo Added/updated KX4800 device: kx-a\n");
  ASSERT_EQ(devices.devices.size(), 1u);
  EXPECT_EQ(devices.devices[0].ips, (std::vector<std::string>{"192.168.1.40"}));

  // Repeating the stored unit logs only "Service resolved", yet the event is still sent.
  on_service_resolved(context, resolved("kx-a", 8080, {"192.168.1.40"}));
  EXPECT_EQ(take_lines(), "info Service resolved: kx-a\n");
  on_service_resolved(context, resolved("kx-a", 8080, {"192.168.1.41"}));  // moved
  on_service_resolved(context, resolved("kx-a", 8081, {"192.168.1.41"}));  // new port
  EXPECT_EQ(take_lines(),
            "info Service resolved: kx-a\ninfo Added/updated KX4800 device: kx-a\n"
            "info Service resolved: kx-a\ninfo Added/updated KX4800 device: kx-a\n");
  EXPECT_EQ(devices.devices[0].ips, (std::vector<std::string>{"192.168.1.40", "192.168.1.41"}));
  EXPECT_EQ(devices.devices[0].port, 8081);

  // Four resolutions give four events, each named kx4800-devices-updated with a null payload.
  ASSERT_EQ(events.sent.size(), 4u);
  for (const auto& [name, payload] : events.sent) {
    EXPECT_EQ(name, "kx4800-devices-updated");
    EXPECT_TRUE(payload.is_null());
  }
  EXPECT_TRUE(events.locked_while_sent);
}

TEST_F(DiscoveryEvents, ResolutionWithoutListableAddressIsIgnored) {
  on_service_resolved(context, resolved("kx-a", 8080, {"10.88.0.5", "fe80::1"}));
  EXPECT_EQ(take_lines(), "");
  EXPECT_TRUE(events.sent.empty());
  EXPECT_TRUE(devices.devices.empty());
}

// The list is logged before the removal, so it still shows the host being removed. An unknown host
// logs the list but sends nothing.
TEST_F(DiscoveryEvents, RemovalLogsTheListAndSendsOnlyForAListedHost) {
  for (const char* name : {"kx-b", "KX-c", "kx-a"})
    on_service_resolved(context, resolved(name, 8080, {"192.168.1.40"}));
  EXPECT_EQ(hostnames(), (std::vector<std::string>{"KX-c", "kx-a", "kx-b"}));
  take_lines();
  events.sent.clear();

  on_service_removed(context, removed("kx-z"));
  EXPECT_EQ(take_lines(),
            "info Service removed: _kx4800_server._tcp.local., kx-z\n"
            "info Current devices: [\"KX-c\", \"kx-a\", \"kx-b\"]\n");
  EXPECT_TRUE(events.sent.empty());

  on_service_removed(context, removed("kx-a"));
  EXPECT_EQ(take_lines(),
            "info Service removed: _kx4800_server._tcp.local., kx-a\n"
            "info Current devices: [\"KX-c\", \"kx-a\", \"kx-b\"]\n"
            "info Removed KX4800 device: kx-a\n");
  EXPECT_EQ(events.sent.size(), 1u);
  EXPECT_TRUE(events.locked_while_sent);
  EXPECT_EQ(hostnames(), (std::vector<std::string>{"KX-c", "kx-b"}));
}

TEST_F(DiscoveryEvents, HostNamesAreQuotedWithEscapes) {
  // The name holds quotes, a backslash and a tab, and quote() escapes each of them in the list
  // line.
  on_service_resolved(context, resolved("say \"hi\"\\\t", 8080, {"192.168.1.40"}));
  take_lines();
  on_service_removed(context, removed("other"));
  EXPECT_EQ(take_lines(),
            "info Service removed: _kx4800_server._tcp.local., other\n"
            "info Current devices: [\"say \\\"hi\\\"\\\\\\t\"]\n");
}

// A peer picks its instance name; none of it may start a line of its own or
// reach the terminal as a control sequence.
TEST_F(DiscoveryEvents, InstanceNamesCannotForgeLogLines) {
  // The name carries line breaks, control characters and an invalid byte. `shown` is the escaped
  // text expected in every log line.
  const std::string forged =
      "kx-a\n2026-01-01 00:00:00.000 ERROR [kx4800_interface_lib] \x1b[2Jpwned\r\xC2\x9B\xFF";
  const std::string shown =
      R"(kx-a\n2026-01-01 00:00:00.000 ERROR [kx4800_interface_lib] \u{1b}[2Jpwned\r\u{9b}\xFF)";
  on_service_resolved(context, resolved(forged, 8080, {"192.168.1.40"}));
  on_service_removed(context, removed(forged));
  EXPECT_EQ(take_lines(), "info Service resolved: " + shown + "\n" + "info Added/updated KX4800 device: " +
                              shown + "\n" + "info Service removed: _kx4800_server._tcp.local., " + shown +
                              "\n" + "info Current devices: [\"" + shown + "\"]\n" +
                              "info Removed KX4800 device: " + shown + "\n");
  // The forged name was added and then removed, so the list ends up empty.
  EXPECT_EQ(hostnames(), std::vector<std::string>{});
}

TEST_F(DiscoveryEvents, AnEventThatCannotBeSentEndsTheProcess) {
  // A failing emitter makes the handler call fatal_stop, so the process must die with the emit
  // error in its message.
  events.failure = "window gone";
  EXPECT_DEATH(on_service_resolved(context, resolved("kx-a", 8080, {"192.168.1.40"})),
               "Failed to emit kx4800-devices-updated: window gone");
}
