/*
 * Plays a byte sequence of peer responses through the record cache and a browse, then announces
 * one real unit and reports whether the browse resolved it correctly. The input is split into
 * chunks. Each chunk's control byte advances a simulated clock and picks an interface; its packet
 * is parsed, stripped of any record naming the unit, admitted to the cache and evaluated by the
 * browse. Expired records also trigger an evaluation before each packet.
 */
#include "browse_sequence.hpp"

#include <algorithm>
#include <vector>

#include "browse.hpp"

namespace kx4800::platform::mdns {
namespace {

const dns::Name kType = dns::Name::from_dotted("_kx4800_server._tcp.local.");
const dns::Name kUnit = dns::Name::from_dotted("kx-real._kx4800_server._tcp.local.");
const dns::Name kUnitHost = dns::Name::from_dotted("kx-real.local.");
constexpr std::uint16_t kUnitPort = 8443;
const asio::ip::address_v4 kUnitAddress({192, 168, 77, 9});

// Maps the upper seven bits to a time step. Codes 0–99 move the clock 0–9.9 s in steps of 100 ms,
// codes 100–119 move it 1–20 minutes, and codes 120–127 move it 1–8 days. For example, control
// 0xF1 gives code 120, which is 24 hours.
Clock::duration advance_of(std::uint8_t control) {
  using namespace std::chrono;
  const unsigned code = control >> 1;
  if (code < 100) return milliseconds(100) * code;
  if (code < 120) return minutes(1) * (code - 99);
  return hours(24) * (code - 119);
}

// True for any record owned by the unit or its host, and for a pointer record that targets the
// unit.
bool names_unit(const dns::Record& record) {
  if (record.name.equals(kUnit) || record.name.equals(kUnitHost)) return true;
  if (const auto* ptr = std::get_if<dns::PtrData>(&record.data)) return ptr->target.equals(kUnit);
  return false;
}

dns::Message unit_announcement() {
  dns::Message message;
  message.flags = 0x8400;
  message.answers = {
      {kType, dns::kTypePtr, false, 4500, dns::PtrData{kUnit}},
      {kUnit, dns::kTypeSrv, true, 120, dns::SrvData{0, 0, kUnitPort, kUnitHost}},
      {kUnit, dns::kTypeTxt, true, 120, dns::TxtData{{"path=/v0"}}},
      {kUnitHost, dns::kTypeA, true, 120, dns::AData{kUnitAddress.to_bytes()}},
  };
  return message;
}

}  // namespace

std::string play_sequence(std::span<const std::uint8_t> input) {
  RecordCache cache;
  Browse browse;
  browse.service_type = kType.to_dotted();
  browse.type = kType;
  const std::vector<dns::Name> types{kType};
  std::vector<BrowseEvent> events;
  // The clock starts one hour past its zero point.
  auto now = Clock::time_point{} + std::chrono::hours(1);

  std::size_t pos = 0;
  // Each chunk needs its three header bytes; a trailing part shorter than that is ignored.
  while (pos + 3 <= input.size()) {
    const std::uint8_t control = input[pos];
    // The big-endian length is capped at what input remains, so a final short packet is still
    // read.
    const std::size_t length = std::min<std::size_t>(
        static_cast<std::size_t>(input[pos + 1] << 8 | input[pos + 2]), input.size() - pos - 3);
    const auto packet = input.subspan(pos + 3, length);
    pos += 3 + length;
    now += advance_of(control);
    // Lets the browse see expired records before the next packet arrives.
    if (!cache.expire(now).empty()) evaluate(browse, cache, now, events);
    auto message = dns::parse(packet);
    if (!message || !message->is_response()) continue;
    for (auto* section : {&message->answers, &message->authorities, &message->additionals})
      std::erase_if(*section, names_unit);
    // The low control bit picks interface 1 or 2.
    admit(cache, *message, types, 1 + (control & 1u), now);
    evaluate(browse, cache, now, events);
    // Events are not checked, only the browse's state, so they are cleared after each step.
    events.clear();
  }

  // The clean announcement arrives on interface 1 at the final clock time.
  admit(cache, unit_announcement(), types, 1, now);
  evaluate(browse, cache, now, events);
  const auto found = browse.instances.find(kUnit.key());
  if (found == browse.instances.end()) return "the unit was not found";
  const auto& last = found->second.last;
  if (!last) return "the unit was not resolved";
  // The resolved port and host must both match the announced SRV record.
  if (last->port != kUnitPort || last->host_name != kUnitHost.to_dotted())
    return "the unit resolved to " + last->host_name + ":" + std::to_string(last->port);
  if (std::find(last->ipv4_addresses.begin(), last->ipv4_addresses.end(), kUnitAddress) ==
      last->ipv4_addresses.end())
    return "the unit's address is missing";
  return {};
}

}  // namespace kx4800::platform::mdns
