/*
 * Tests parsing and serializing of DNS messages. The cases cover a round trip of a full
 * announcement, stored captures, name comparison and odd labels, filtering by class, a table of
 * malformed packets that must be refused, a cap on compression pointers per name, and stored seeds
 * and regressions. Raw packets are built byte by byte from a header and record heads that lay out
 * name, type, class and TTL as on the wire.
 */
#include "dns_message.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace dns = kx4800::platform::mdns::dns;

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes header(std::uint16_t flags, std::uint16_t questions, std::uint16_t answers) {
  // Twelve header bytes: an ID of zero, the flags big-endian, the question and answer counts in
  // the low byte of their 16-bit fields, and zero authority and additional counts.
  return {0,
          0,
          static_cast<std::uint8_t>(flags >> 8),
          static_cast<std::uint8_t>(flags),
          0,
          static_cast<std::uint8_t>(questions),
          0,
          static_cast<std::uint8_t>(answers),
          0,
          0,
          0,
          0};
}

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// "a.local." followed by type, class 0x0001 and TTL 120.
Bytes a_record_head(std::uint16_t type, std::uint16_t record_class = 0x0001) {
  // Labels are length-prefixed (1 'a', then 5 'local'), and a zero byte ends the name. The type's
  // high byte is zero, the class is big-endian and the TTL fills four big-endian bytes; callers
  // append the data length and the data.
  return {1,
          'a',
          5,
          'l',
          'o',
          'c',
          'a',
          'l',
          0,
          0,
          static_cast<std::uint8_t>(type),
          static_cast<std::uint8_t>(record_class >> 8),
          static_cast<std::uint8_t>(record_class),
          0,
          0,
          0,
          120};
}

Bytes read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

dns::Message sample_announcement() {
  const auto type = dns::Name::from_dotted("_kx4800_server._tcp.local.");
  const auto instance = dns::Name::from_dotted("kx-a._kx4800_server._tcp.local.");
  const auto host = dns::Name::from_dotted("kx-a.local.");
  dns::Message message;
  message.flags = 0x8400;
  // Every record but the PTR has the cache-flush flag set, so the round trip checks the flag both
  // ways.
  message.answers = {
      {type, dns::kTypePtr, false, 4500, dns::PtrData{instance}},
      {instance, dns::kTypeSrv, true, 120, dns::SrvData{0, 0, 8080, host}},
      {instance, dns::kTypeTxt, true, 120, dns::TxtData{{"path=/v0"}}},
      {host, dns::kTypeA, true, 120, dns::AData{{192, 168, 77, 1}}},
      {host, dns::kTypeAaaa, true, 120,
       dns::AaaaData{{0xfd, 0, 0, 0x77, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}}},
  };
  return message;
}

}  // namespace

TEST(DnsMessage, RoundTripCompressesAndKeepsEveryField) {
  const auto original = sample_announcement();
  const auto bytes = dns::serialize(original);
  // "_kx4800_server._tcp.local." is written once; later names point into it.
  EXPECT_LT(bytes.size(), 150u);
  const auto parsed = dns::parse(bytes);
  ASSERT_TRUE(parsed);
  ASSERT_EQ(parsed->answers.size(), original.answers.size());
  EXPECT_TRUE(parsed->is_response());
  for (std::size_t i = 0; i < original.answers.size(); ++i) {
    const auto& want = original.answers[i];
    const auto& got = parsed->answers[i];
    EXPECT_TRUE(got.name.equals(want.name)) << got.name.to_dotted();
    EXPECT_EQ(got.type, want.type);
    EXPECT_EQ(got.cache_flush, want.cache_flush);
    EXPECT_EQ(got.ttl, want.ttl);
    EXPECT_TRUE(dns::same_data(got.data, want.data)) << i;
  }
}

TEST(DnsMessage, ReadsZeroconfPacketsWithPointersIntoTheMiddleOfNames) {
  // The names in this capture point into the middle of earlier names, and the SRV record is among
  // its five additional records.
  const auto parsed = dns::parse(read_file(KX4800_MDNS_PACKETS_DIR "/seeds/reply-additionals-0.bin"));
  ASSERT_TRUE(parsed);
  ASSERT_EQ(parsed->answers.size(), 1u);
  ASSERT_EQ(parsed->additionals.size(), 5u);
  const auto& srv = std::get<dns::SrvData>(parsed->additionals[0].data);
  EXPECT_EQ(srv.port, 8080);
  EXPECT_EQ(srv.target.to_dotted(), "kx-a.local.");
  EXPECT_EQ(parsed->answers[0].name.to_dotted(), "_kx4800_server._tcp.local.");

  const auto goodbye = dns::parse(read_file(KX4800_MDNS_PACKETS_DIR "/seeds/goodbye-0.bin"));
  ASSERT_TRUE(goodbye);
  for (const auto& record : goodbye->answers) EXPECT_EQ(record.ttl, 0u);
}

TEST(DnsMessage, NamesCompareWithoutCaseAndKeepOddBytes) {
  const auto name = dns::Name::from_dotted("KX-c._kx4800_server._TCP.local.");
  // Comparison ignores letter case, and the trailing dot may be left out.
  EXPECT_TRUE(name.equals(dns::Name::from_dotted("kx-c._kx4800_server._tcp.LOCAL")));
  EXPECT_TRUE(name.is_child_of(dns::Name::from_dotted("_kx4800_server._tcp.local.")));
  EXPECT_FALSE(dns::Name::from_dotted("_kx4800_server._tcp.local.").is_child_of(name));
  // The empty name is the root, written as a lone dot.
  EXPECT_EQ(dns::Name{}.to_dotted(), ".");

  // A label may hold a dot or any byte: it stays one label.
  dns::Message message;
  message.flags = 0x8400;
  // The first label holds ten bytes: "unit.one" followed by 0x01 and 0xff.
  dns::Name odd{{std::string("unit.one\x01\xff", 10), "local"}};
  message.answers.push_back({odd, dns::kTypeA, false, 10, dns::AData{{1, 2, 3, 4}}});
  // The same text cut into other labels is another name: its own key, and
  // never compressed into the first one.
  dns::Name split{{"unit", std::string("one\x01\xff", 5), "local"}};
  // Keys and equality go by labels, not by dotted text, so one label "unit.one..." differs from
  // the two labels "unit" and "one...".
  EXPECT_NE(odd.key(), split.key());
  EXPECT_FALSE(odd.equals(split));
  message.answers.push_back({split, dns::kTypeA, false, 10, dns::AData{{5, 6, 7, 8}}});
  const auto parsed = dns::parse(dns::serialize(message));
  ASSERT_TRUE(parsed);
  ASSERT_EQ(parsed->answers.size(), 2u);
  // The labels come back byte for byte, so the dot is not split and the second name is not
  // compressed into the first.
  EXPECT_EQ(parsed->answers[0].name.labels, odd.labels);
  EXPECT_EQ(parsed->answers[1].name.labels, split.labels);
}

TEST(DnsMessage, SkipsRecordsOfAnotherClass) {
  // The first record has class 3 and is dropped. The second has class 1 with the top bit set,
  // which multicast DNS uses as the cache-flush flag. Each record is followed by a data length of
  // 4 and four bytes.
  const auto packet = concat({header(0x8400, 0, 2),
                              a_record_head(dns::kTypeA, 0x0003),
                              {0, 4, 1, 2, 3, 4},
                              a_record_head(dns::kTypeA, 0x8001),
                              {0, 4, 5, 6, 7, 8}});
  const auto parsed = dns::parse(packet);
  ASSERT_TRUE(parsed);
  ASSERT_EQ(parsed->answers.size(), 1u);
  EXPECT_TRUE(parsed->answers[0].cache_flush);
  EXPECT_EQ(std::get<dns::AData>(parsed->answers[0].data).bytes, (std::array<std::uint8_t, 4>{5, 6, 7, 8}));
}

TEST(DnsMessage, RejectsMalformedPackets) {
  const Bytes long_label = [] {
    Bytes name;
    // Five labels of 1 + 60 bytes plus the closing zero make 306 bytes, past the 255-byte limit on
    // names.
    for (int i = 0; i < 5; ++i) {  // 5 labels of 60 bytes: over 255
      name.push_back(60);
      name.insert(name.end(), 60, 'x');
    }
    name.push_back(0);
    return name;
  }();
  const struct {
    const char* what;
    Bytes packet;
  } cases[] = {
      {"empty", {}},
      {"short header", {0, 0, 0x84, 0}},
      {"record promised but absent", header(0x8400, 0, 1)},
      {"name runs off the end", concat({header(0x8400, 1, 0), {3, 'a', 'b'}})},
      {"pointer to itself", concat({header(0x8400, 1, 0), {0xC0, 12, 0, 1, 0, 1}})},
      {"forward pointer", concat({header(0x8400, 1, 0), {0xC0, 14, 1, 'a', 0, 0, 1, 0, 1}})},
      {"pointer loop through labels",
       concat({header(0x8400, 2, 0), {1, 'a', 0, 0, 1, 0, 1}, {1, 'b', 0xC0, 19, 0, 1, 0, 1}})},
      {"pointer cut in half", concat({header(0x8400, 1, 0), {1, 'a', 0xC0}})},
      {"reserved label type", concat({header(0x8400, 1, 0), {0x40, 'a', 0, 0, 1, 0, 1}})},
      {"name over 255 bytes", concat({header(0x8400, 1, 0), long_label, {0, 1, 0, 1}})},
      {"A record of 5 bytes",
       concat({header(0x8400, 0, 1), a_record_head(dns::kTypeA), {0, 5, 1, 2, 3, 4, 5}})},
      {"AAAA record of 4 bytes",
       concat({header(0x8400, 0, 1), a_record_head(dns::kTypeAaaa), {0, 4, 1, 2, 3, 4}})},
      {"data longer than the packet", concat({header(0x8400, 0, 1), a_record_head(dns::kTypeA), {0, 40, 1}})},
      {"PTR name shorter than its data",
       concat({header(0x8400, 0, 1), a_record_head(dns::kTypePtr), {0, 4, 1, 'b', 0, 0}})},
      {"TXT entry past its data",
       concat({header(0x8400, 0, 1), a_record_head(dns::kTypeTxt), {0, 2, 5, 'x'}})},
  };
  // In "pointer loop through labels", the second question starts at offset 19 (12 header bytes
  // plus the first question's 7) with label b and then points back to 19, so following it never
  // ends. In "forward pointer", the pointer targets offset 14, past itself.
  for (const auto& c : cases) EXPECT_FALSE(dns::parse(c.packet)) << c.what;
}

// Each question's name is a pointer to the one before, so the last of n
// questions takes n - 1 jumps to reach "a.".
Bytes pointer_chain(std::uint16_t questions) {
  // The first question is "a." with type and class 1, at offset 12 right after the header.
  Bytes packet = concat({header(0x8400, questions, 0), {1, 'a', 0, 0, 1, 0, 1}});
  std::size_t previous = 12;
  for (std::uint16_t i = 1; i < questions; ++i) {
    const std::size_t here = packet.size();
    // A pointer is two bytes, 0xC0 joined with a 14-bit offset. Each later question is that
    // pointer plus type and class, six bytes in all: the second, at 19, points to 12, and the
    // third, at 25, points to 19.
    packet.insert(packet.end(), {static_cast<std::uint8_t>(0xC0 | previous >> 8),
                                 static_cast<std::uint8_t>(previous), 0, 1, 0, 1});
    previous = here;
  }
  return packet;
}

TEST(DnsMessage, CapsTheCompressionPointersOfOneName) {
  // With kMaxPointerJumps + 1 questions, the last name takes exactly kMaxPointerJumps jumps and is
  // accepted; one more question exceeds the cap.
  const auto within = dns::parse(pointer_chain(dns::kMaxPointerJumps + 1));
  ASSERT_TRUE(within);
  EXPECT_EQ(within->questions.back().name.to_dotted(), "a.");
  EXPECT_FALSE(dns::parse(pointer_chain(dns::kMaxPointerJumps + 2)));
  // The longest chain a 9000-byte packet holds is refused as quickly.
  EXPECT_FALSE(dns::parse(pointer_chain(1490)));
}

TEST(DnsMessage, SeedsAndRegressionsParseWithoutFaults) {
  // Inputs the fuzzer once crashed on live in regressions/; ASan runs them here.
  int files = 0;
  for (const char* folder : {"/seeds", "/regressions"}) {
    for (const auto& entry :
         std::filesystem::directory_iterator(KX4800_MDNS_PACKETS_DIR + std::string(folder))) {
      if (!entry.is_regular_file()) continue;
      const auto bytes = read_file(entry.path());
      // A packet that parses must parse again once serialized; one that does not parse only has to
      // be refused without a fault.
      if (auto parsed = dns::parse(bytes)) {
        EXPECT_TRUE(dns::parse(dns::serialize(*parsed))) << entry.path();
      }
      ++files;
    }
  }
  // Fails if neither folder held any file, so an empty checkout cannot pass.
  EXPECT_GT(files, 0);
}
