#pragma once
// DNS message format as multicast DNS uses it: parsing of untrusted packets and
// writing of our queries. Plain C++20 with no other dependency, so the fuzzer
// (built with clang) compiles it as it is.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace kx4800::platform::mdns::dns {

enum RecordType : std::uint16_t {
  kTypeA = 1,
  kTypePtr = 12,
  kTypeTxt = 16,
  kTypeAaaa = 28,
  kTypeSrv = 33,
  kTypeAny = 255,
};
inline constexpr std::uint16_t kClassIn = 1;
inline constexpr std::uint16_t kClassAny = 255;
inline constexpr std::uint16_t kCacheFlushBit = 0x8000;       // in a record's class
inline constexpr std::uint16_t kUnicastResponseBit = 0x8000;  // in a question's class
inline constexpr std::size_t kMaxNameLength = 255;
inline constexpr std::size_t kMaxLabelLength = 63;
// Compression pointers followed while reading one name; real responders use
// two or three.
inline constexpr std::size_t kMaxPointerJumps = 16;

// A domain name as its labels, exactly as received (labels may hold any byte).
struct Name {
  std::vector<std::string> labels;

  static Name from_dotted(std::string_view dotted);  // "a.b.local." -> {a, b, local}
  // Labels joined by "." with a trailing "." (the root is ".").
  [[nodiscard]] std::string to_dotted() const;
  // DNS names compare without regard to ASCII case.
  [[nodiscard]] bool equals(const Name& other) const;
  // A map key equal for names that compare equal: each label's length and
  // bytes in small letters (not printable).
  [[nodiscard]] std::string key() const;
  // True when this name is `label` followed by `parent`'s labels.
  [[nodiscard]] bool is_child_of(const Name& parent) const;
};

struct Question {
  Name name;
  std::uint16_t type = 0;
  bool unicast_response = false;
};

struct PtrData {
  Name target;
};
struct SrvData {
  std::uint16_t priority = 0;
  std::uint16_t weight = 0;
  std::uint16_t port = 0;
  Name target;
};
struct TxtData {
  std::vector<std::string> entries;
};
struct AData {
  std::array<std::uint8_t, 4> bytes{};
};
struct AaaaData {
  std::array<std::uint8_t, 16> bytes{};
};
// Types we do not interpret keep their raw data.
struct OtherData {
  std::vector<std::uint8_t> bytes;
};
using RecordData = std::variant<PtrData, SrvData, TxtData, AData, AaaaData, OtherData>;

struct Record {
  Name name;
  std::uint16_t type = 0;
  bool cache_flush = false;
  std::uint32_t ttl = 0;
  RecordData data;
};

struct Message {
  std::uint16_t id = 0;
  std::uint16_t flags = 0;
  std::vector<Question> questions;
  std::vector<Record> answers;
  std::vector<Record> authorities;
  std::vector<Record> additionals;

  [[nodiscard]] bool is_response() const { return (flags & 0x8000) != 0; }
};

// Parses one datagram. Returns nothing for anything malformed: truncation,
// labels or names over their limits, compression pointers that do not point
// strictly backwards or chain more than kMaxPointerJumps, or record data that does not fill its length
// exactly. Records of a class other than IN are skipped.
std::optional<Message> parse(std::span<const std::uint8_t> packet);

// Writes a message with name compression. Only PTR, SRV, TXT, A and AAAA
// data (and raw data of other types) are written.
std::vector<std::uint8_t> serialize(const Message& message);

// True when both records carry the same data (names compared without case).
bool same_data(const RecordData& a, const RecordData& b);

}  // namespace kx4800::platform::mdns::dns
