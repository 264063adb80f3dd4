/*
 * Converts between DNS wire bytes and Message values. Reader walks a fixed span, and each read
 * fails rather than going past its end. Names follow compression pointers only backwards and only
 * a limited number of times. read_data decodes PTR, SRV, TXT, A and AAAA data and requires each
 * record's data to fill its declared length exactly. parse gives up on the whole packet at the
 * first failure. Writer appends big-endian fields and compresses names by remembering where each
 * name suffix was written. The Name helpers compare labels without ASCII case, and key gives equal
 * strings for equal names.
 */
#include "dns_message.hpp"

#include <algorithm>
#include <map>

namespace kx4800::platform::mdns::dns {
namespace {

// Only A to Z are folded, so bytes above 127 stay as they are whatever the locale.
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal_ignoring_case(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

// A label as it appears in a name's key: its length, then its bytes in small
// letters. Labels may hold dots or any byte, so a dotted text could not tell
// "a.b" + "c" from "a" + "b.c".
void append_key_label(std::string& key, const std::string& label) {
  key += static_cast<char>(label.size());
  for (char c : label) key += ascii_lower(c);
}

class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> packet) : packet_(packet) {}

  [[nodiscard]] std::size_t position() const { return pos_; }
  [[nodiscard]] std::size_t remaining() const { return packet_.size() - pos_; }

  bool u8(std::uint8_t& out) {
    if (remaining() < 1) return false;
    out = packet_[pos_++];
    return true;
  }
  bool u16(std::uint16_t& out) {
    if (remaining() < 2) return false;
    // Network order is big-endian: bytes 0x01 0x02 give 0x0102.
    out = static_cast<std::uint16_t>(packet_[pos_] << 8 | packet_[pos_ + 1]);
    pos_ += 2;
    return true;
  }
  bool u32(std::uint32_t& out) {
    std::uint16_t high = 0, low = 0;
    if (!u16(high) || !u16(low)) return false;
    out = static_cast<std::uint32_t>(high) << 16 | low;
    return true;
  }
  // On a short packet it fails without moving the position.
  bool bytes(std::size_t count, std::uint8_t* out) {
    if (remaining() < count) return false;
    std::copy_n(packet_.begin() + static_cast<std::ptrdiff_t>(pos_), count, out);
    pos_ += count;
    return true;
  }
  bool skip(std::size_t count) {
    if (remaining() < count) return false;
    pos_ += count;
    return true;
  }

  // Reads a possibly compressed name. Every compression pointer must point
  // before the start of the run of labels it ends, so each jump goes strictly
  // backwards and no chain of pointers can loop; and a name may take only a
  // few jumps, so a packet of long chains cannot make every name costly.
  bool name(Name& out) {
    out.labels.clear();
    std::size_t cursor = pos_;
    std::size_t run_start = pos_;
    // Each label adds its length plus one length byte, so a.local takes 1 + 2 + 6 = 9 bytes,
    // checked against kMaxNameLength.
    std::size_t wire_length = 1;  // the final zero byte
    std::size_t jumps = 0;
    bool jumped = false;
    for (;;) {
      if (cursor >= packet_.size()) return false;
      const std::uint8_t length = packet_[cursor];
      // Top bits 11 mark a pointer. Its offset is the low 6 bits of this byte and all of the next,
      // so 0xC0 0x0C points to 12.
      if ((length & 0xC0) == 0xC0) {
        if (cursor + 1 >= packet_.size()) return false;
        const std::size_t target = static_cast<std::size_t>(length & 0x3F) << 8 | packet_[cursor + 1];
        // The target must lie before the start of the labels being read, so each jump goes
        // strictly backwards.
        if (target >= run_start || ++jumps > kMaxPointerJumps) return false;
        // The name's bytes in the record end at its first pointer. Later jumps read elsewhere and
        // do not move the reader.
        if (!jumped) pos_ = cursor + 2;
        jumped = true;
        cursor = run_start = target;
        continue;
      }
      // Top bits 01 and 10 are not plain labels.
      if ((length & 0xC0) != 0) return false;  // reserved label types
      if (length == 0) {
        // A name with no pointer ends after its zero byte.
        if (!jumped) pos_ = cursor + 1;
        return true;
      }
      wire_length += length + 1u;
      if (wire_length > kMaxNameLength) return false;
      // The label's bytes must all lie inside the packet.
      if (cursor + 1 + length > packet_.size()) return false;
      const auto* begin = packet_.data() + cursor + 1;
      out.labels.emplace_back(reinterpret_cast<const char*>(begin), length);
      cursor += 1 + length;
    }
  }

 private:
  std::span<const std::uint8_t> packet_;
  std::size_t pos_ = 0;
};

bool read_data(Reader& reader, std::uint16_t type, std::uint16_t length, RecordData& out) {
  // end is an absolute position, so the TXT loop and the final check measure against the declared
  // length, not against the packet.
  const std::size_t end = reader.position() + length;
  if (reader.remaining() < length) return false;
  switch (type) {
    case kTypePtr: {
      PtrData ptr;
      if (!reader.name(ptr.target)) return false;
      out = std::move(ptr);
      break;
    }
    case kTypeSrv: {
      SrvData srv;
      if (!reader.u16(srv.priority) || !reader.u16(srv.weight) || !reader.u16(srv.port)) return false;
      if (!reader.name(srv.target)) return false;
      out = std::move(srv);
      break;
    }
    case kTypeTxt: {
      TxtData txt;
      // Each TXT string is a length byte followed by that many bytes. Zero-length strings are
      // dropped, so a single zero byte reads back as no entries.
      while (reader.position() < end) {
        std::uint8_t entry_length = 0;
        if (!reader.u8(entry_length) || reader.position() + entry_length > end) return false;
        std::string entry(entry_length, '\0');
        if (!reader.bytes(entry_length, reinterpret_cast<std::uint8_t*>(entry.data()))) return false;
        if (!entry.empty()) txt.entries.push_back(std::move(entry));
      }
      out = std::move(txt);
      break;
    }
    case kTypeA: {
      AData a;
      // An A record's data must be exactly 4 bytes, and an AAAA record's 16 (next case); any other
      // length rejects the packet.
      if (length != a.bytes.size() || !reader.bytes(a.bytes.size(), a.bytes.data())) return false;
      out = a;
      break;
    }
    case kTypeAaaa: {
      AaaaData aaaa;
      if (length != aaaa.bytes.size() || !reader.bytes(aaaa.bytes.size(), aaaa.bytes.data())) return false;
      out = aaaa;
      break;
    }
    default: {
      OtherData other;
      other.bytes.resize(length);
      if (!reader.bytes(length, other.bytes.data())) return false;
      out = std::move(other);
      break;
    }
  }
  // The data must end exactly at the declared length. For example, a PTR whose name ends one byte
  // early fails the whole parse.
  return reader.position() == end;
}

bool read_records(Reader& reader, std::uint16_t count, std::vector<Record>& out) {
  for (std::uint16_t i = 0; i < count; ++i) {
    Record record;
    std::uint16_t record_class = 0, length = 0;
    if (!reader.name(record.name) || !reader.u16(record.type) || !reader.u16(record_class) ||
        !reader.u32(record.ttl) || !reader.u16(length))
      return false;
    // The cache-flush bit is masked off before the class test. Records of other classes are
    // stepped over by their length and not stored.
    if ((record_class & ~kCacheFlushBit) != kClassIn) {
      if (!reader.skip(length)) return false;
      continue;
    }
    record.cache_flush = (record_class & kCacheFlushBit) != 0;
    if (!read_data(reader, record.type, length, record.data)) return false;
    out.push_back(std::move(record));
  }
  return true;
}

class Writer {
 public:
  void u8(std::uint8_t value) { out_.push_back(value); }
  void u16(std::uint16_t value) {
    out_.push_back(static_cast<std::uint8_t>(value >> 8));
    out_.push_back(static_cast<std::uint8_t>(value));
  }
  void u32(std::uint32_t value) {
    u16(static_cast<std::uint16_t>(value >> 16));
    u16(static_cast<std::uint16_t>(value));
  }
  // For each label position, the key of the remaining suffix is built. If that suffix was written
  // before, a pointer 0xC000|offset replaces it and ends the name. For example, after a.local is
  // written at 12 (local at 14), b.local is written as label b, then pointer 0xC00E.
  void name(const Name& name) {
    for (std::size_t i = 0; i < name.labels.size(); ++i) {
      std::string suffix;
      for (std::size_t j = i; j < name.labels.size(); ++j) append_key_label(suffix, name.labels[j]);
      if (auto known = offsets_.find(suffix); known != offsets_.end()) {
        u16(static_cast<std::uint16_t>(0xC000 | known->second));
        return;
      }
      // A pointer holds only 14 bits, so suffixes starting later than 0x3FFE are never remembered
      // and are written in full.
      if (out_.size() < 0x3FFF) offsets_.emplace(std::move(suffix), out_.size());
      const auto& label = name.labels[i];
      const auto length = std::min(label.size(), kMaxLabelLength);
      u8(static_cast<std::uint8_t>(length));
      out_.insert(out_.end(), label.begin(), label.begin() + static_cast<std::ptrdiff_t>(length));
    }
    // The zero byte ends only names written without a pointer.
    u8(0);
  }
  void record(const Record& record) {
    name(record.name);
    u16(record.type);
    u16(static_cast<std::uint16_t>(kClassIn | (record.cache_flush ? kCacheFlushBit : 0)));
    u32(record.ttl);
    // Two length bytes are reserved, the data is written, and then its size is patched in
    // big-endian order.
    const std::size_t length_at = out_.size();
    u16(0);
    std::visit([this](const auto& data) { this->data(data); }, record.data);
    const std::size_t length = out_.size() - length_at - 2;
    out_[length_at] = static_cast<std::uint8_t>(length >> 8);
    out_[length_at + 1] = static_cast<std::uint8_t>(length);
  }
  std::vector<std::uint8_t> take() { return std::move(out_); }

 private:
  void data(const PtrData& ptr) { name(ptr.target); }
  void data(const SrvData& srv) {
    u16(srv.priority);
    u16(srv.weight);
    u16(srv.port);
    name(srv.target);
  }
  void data(const TxtData& txt) {
    // An empty TXT is written as one zero-length string, so its data is one byte. parse reads that
    // back as no entries.
    if (txt.entries.empty()) u8(0);
    for (const auto& entry : txt.entries) {
      const auto length = std::min<std::size_t>(entry.size(), 255);
      u8(static_cast<std::uint8_t>(length));
      out_.insert(out_.end(), entry.begin(), entry.begin() + static_cast<std::ptrdiff_t>(length));
    }
  }
  void data(const AData& a) { out_.insert(out_.end(), a.bytes.begin(), a.bytes.end()); }
  void data(const AaaaData& aaaa) { out_.insert(out_.end(), aaaa.bytes.begin(), aaaa.bytes.end()); }
  void data(const OtherData& other) { out_.insert(out_.end(), other.bytes.begin(), other.bytes.end()); }

  std::vector<std::uint8_t> out_;
  std::map<std::string, std::size_t> offsets_;
};

}  // namespace

// Empty pieces are skipped, so "a..b." and "a.b" both give {a, b}, and "" or "." give the root.
Name Name::from_dotted(std::string_view dotted) {
  Name name;
  std::size_t start = 0;
  while (start < dotted.size()) {
    const auto dot = dotted.find('.', start);
    const auto end = dot == std::string_view::npos ? dotted.size() : dot;
    if (end > start) name.labels.emplace_back(dotted.substr(start, end - start));
    start = end + 1;
  }
  return name;
}

std::string Name::to_dotted() const {
  if (labels.empty()) return ".";
  std::string dotted;
  for (const auto& label : labels) {
    // Label bytes are copied as they are. A dot inside a label is not marked.
    dotted += label;
    dotted += '.';
  }
  return dotted;
}

bool Name::equals(const Name& other) const {
  return labels.size() == other.labels.size() &&
         std::equal(labels.begin(), labels.end(), other.labels.begin(), equal_ignoring_case);
}

// For example, {Web, local} gives the length byte 3, "web", the length byte 5, "local", then a
// zero byte.
std::string Name::key() const {
  std::string key;
  for (const auto& label : labels) append_key_label(key, label);
  key += '\0';  // the root ends every key, so nothing appended to it can join a label
  return key;
}

bool Name::is_child_of(const Name& parent) const {
  // The name needs exactly one extra leading label. That label's content is not checked.
  if (labels.size() != parent.labels.size() + 1) return false;
  return std::equal(parent.labels.begin(), parent.labels.end(), labels.begin() + 1, equal_ignoring_case);
}

std::optional<Message> parse(std::span<const std::uint8_t> packet) {
  Reader reader(packet);
  Message message;
  std::uint16_t questions = 0, answers = 0, authorities = 0, additionals = 0;
  if (!reader.u16(message.id) || !reader.u16(message.flags) || !reader.u16(questions) ||
      !reader.u16(answers) || !reader.u16(authorities) || !reader.u16(additionals))
    return std::nullopt;
  for (std::uint16_t i = 0; i < questions; ++i) {
    Question question;
    std::uint16_t question_class = 0;
    if (!reader.name(question.name) || !reader.u16(question.type) || !reader.u16(question_class))
      return std::nullopt;
    // Questions of classes other than IN or ANY are read past and dropped. Their bytes are still
    // consumed so that parsing stays aligned.
    if ((question_class & ~kUnicastResponseBit) != kClassIn &&
        (question_class & ~kUnicastResponseBit) != kClassAny)
      continue;
    question.unicast_response = (question_class & kUnicastResponseBit) != 0;
    message.questions.push_back(std::move(question));
  }
  // The sections are read in their wire order. Any failure discards the whole message, and bytes
  // after the last record are not looked at.
  if (!read_records(reader, answers, message.answers) ||
      !read_records(reader, authorities, message.authorities) ||
      !read_records(reader, additionals, message.additionals))
    return std::nullopt;
  return message;
}

std::vector<std::uint8_t> serialize(const Message& message) {
  Writer writer;
  writer.u16(message.id);
  writer.u16(message.flags);
  writer.u16(static_cast<std::uint16_t>(message.questions.size()));
  writer.u16(static_cast<std::uint16_t>(message.answers.size()));
  writer.u16(static_cast<std::uint16_t>(message.authorities.size()));
  writer.u16(static_cast<std::uint16_t>(message.additionals.size()));
  for (const auto& question : message.questions) {
    writer.name(question.name);
    writer.u16(question.type);
    // Questions are always written with class IN, plus the unicast-response bit when it is set.
    writer.u16(static_cast<std::uint16_t>(kClassIn | (question.unicast_response ? kUnicastResponseBit : 0)));
  }
  for (const auto* section : {&message.answers, &message.authorities, &message.additionals})
    for (const auto& record : *section) writer.record(record);
  return writer.take();
}

bool same_data(const RecordData& a, const RecordData& b) {
  // The alternative index is compared first, so std::get on b below always finds the same type as
  // left.
  if (a.index() != b.index()) return false;
  return std::visit(
      [&b](const auto& left) {
        using T = std::decay_t<decltype(left)>;
        const auto& right = std::get<T>(b);
        if constexpr (std::is_same_v<T, PtrData>) {
          return left.target.equals(right.target);
        } else if constexpr (std::is_same_v<T, SrvData>) {
          return left.priority == right.priority && left.weight == right.weight && left.port == right.port &&
                 left.target.equals(right.target);
        } else if constexpr (std::is_same_v<T, TxtData>) {
          // TXT strings compare byte for byte, case included. Only names ignore case.
          return left.entries == right.entries;
        } else {
          return left.bytes == right.bytes;
        }
      },
      a);
}

}  // namespace kx4800::platform::mdns::dns
