/*
 * Parses minisign public keys and signature files into fixed-size fields, and verifies packages
 * against them. All parsing goes through decode_base64, which requires the whole text to decode
 * and caps the output size, and lines_of, which splits on "\n" and drops a trailing "\r".
 * SignatureCheck::start compares key ids and verifies the global signature before any package byte
 * is seen. After that, update streams pieces into a BLAKE2b state for the pre-hashed form, and
 * finish verifies either that digest or the whole package. The parsers and start first call
 * init_sodium; update and finish are reachable only through a check made by start.
 */
#include "update/minisign.hpp"

#include <fmt/format.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace kx4800::core {
namespace {

// Matched only at the start of a line. The trusted prefix is cut off before the comment is stored.
constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";
// A trusted comment is one line; minisign itself allows 1024 bytes.
constexpr std::size_t kTrustedCommentLimit = 8192;

// Runs sodium_init once per process, whichever entry point comes first. On failure it aborts
// instead of returning, so no parsing or verifying ever runs on an uninitialised library.
void init_sodium() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (sodium_init() < 0) {
      std::fputs("kx4800: libsodium failed to initialise\n", stderr);
      std::abort();
    }
  });
}

// max_bytes sizes the output buffer, so a text decoding to more bytes fails inside
// sodium_base642bin. Passing no ignore set means whitespace is not skipped. The end check refuses
// text that decodes only partway: for "!!!!" decoding stops at the first character.
std::expected<std::vector<unsigned char>, std::string> decode_base64(std::string_view text,
                                                                     std::size_t max_bytes) {
  if (text.empty()) return std::unexpected(std::string("empty"));
  std::vector<unsigned char> bytes(max_bytes);
  std::size_t length = 0;
  const char* end = nullptr;
  if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return std::unexpected(std::string("not valid base64"));
  // Shrinks to the decoded length so callers can demand exact sizes.
  bytes.resize(length);
  return bytes;
}

// The lines of a text without their line ends ("\n" or "\r\n").
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    auto end = text.find('\n');
    auto line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    // A final line end adds no empty line: "a\r\nb\n" gives "a","b". A doubled one does: "a\n\n"
    // gives "a","".
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

}  // namespace

// Bytes are printed from last to first in upper-case hex. For example, ids 01 02 … 08 become
// "0807060504030201".
std::string key_id_text(const KeyId& id) {
  std::string text;
  for (auto it = id.rbegin(); it != id.rend(); ++it) text += fmt::format("{:02X}", *it);
  return text;
}

// The decoded key must be exactly 2 + 8 + 32 = 42 bytes: the "Ed" tag, the key id, then the
// Ed25519 key. Anything longer than the 64-byte buffer or of another length is refused.
std::expected<MinisignPublicKey, std::string> parse_public_key(std::string_view base64_key) {
  init_sodium();
  auto bytes = decode_base64(base64_key, 64);
  MinisignPublicKey key{};
  if (!bytes || bytes->size() != 2 + key.key_id.size() + key.key.size())
    return std::unexpected(std::string("the public key is not a minisign public key"));
  if ((*bytes)[0] != 'E' || (*bytes)[1] != 'd')
    return std::unexpected(std::string("the public key is not an Ed25519 minisign key"));
  std::memcpy(key.key_id.data(), bytes->data() + 2, key.key_id.size());
  std::memcpy(key.key.data(), bytes->data() + 2 + key.key_id.size(), key.key.size());
  return key;
}

std::expected<MinisignPublicKey, std::string> parse_public_key_setting(std::string_view setting) {
  init_sodium();
  // Decoded output is always shorter than its base64, so the setting's own length is a big enough
  // cap.
  auto file = decode_base64(setting, setting.size());
  if (!file) return std::unexpected(std::string("the public key setting is not base64"));
  const std::string text(file->begin(), file->end());
  // The first line that is neither empty nor an untrusted comment is taken as the key, and later
  // lines are never read. If that line is bad, the error is parse_public_key's.
  for (auto line : lines_of(text)) {
    if (line.empty() || line.starts_with(kUntrusted)) continue;
    return parse_public_key(line);
  }
  return std::unexpected(std::string("the public key setting holds no key"));
}

std::expected<MinisignSignature, std::string> parse_signature(std::string_view text) {
  init_sodium();
  auto fail = [](std::string_view why) {
    return std::unexpected(fmt::format("the signature is not a minisign signature: {}", why));
  };
  const auto lines = lines_of(text);
  // The expected lines are: untrusted comment, signature, trusted comment, global signature.
  if (lines.size() < 4) return fail("it has fewer than four lines");
  if (!lines[0].starts_with(kUntrusted)) return fail("the first line is not an untrusted comment");
  if (!lines[2].starts_with(kTrusted)) return fail("the third line is not a trusted comment");
  // Only empty lines may follow, so a file ending in a blank line is still accepted.
  for (std::size_t i = 4; i < lines.size(); ++i)
    if (!lines[i].empty()) return fail("it has text after the global signature");

  MinisignSignature signature;
  // Must decode to 2 + 8 + 64 = 74 bytes: the algorithm tag, the key id and the Ed25519 signature.
  auto main = decode_base64(lines[1], 128);
  if (!main || main->size() != 2 + signature.key_id.size() + signature.signature.size())
    return fail("the signature line has the wrong length");
  // "ED" marks the pre-hashed form and "Ed" the legacy one. This flag later decides whether update
  // hashes and what finish verifies.
  if ((*main)[0] == 'E' && (*main)[1] == 'D')
    signature.prehashed = true;
  else if ((*main)[0] == 'E' && (*main)[1] == 'd')
    signature.prehashed = false;
  else
    return fail("unknown signature algorithm");
  std::memcpy(signature.key_id.data(), main->data() + 2, signature.key_id.size());
  std::memcpy(signature.signature.data(), main->data() + 2 + signature.key_id.size(),
              signature.signature.size());

  // Kept byte for byte because the global signature is checked over exactly these bytes.
  signature.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  if (signature.trusted_comment.size() > kTrustedCommentLimit) return fail("the trusted comment is too long");
  // The global signature is a bare 64-byte Ed25519 signature, with no tag or key id.
  auto global = decode_base64(lines[3], 128);
  if (!global || global->size() != signature.global_signature.size())
    return fail("the global signature has the wrong length");
  std::memcpy(signature.global_signature.data(), global->data(), signature.global_signature.size());
  return signature;
}

// The hash state is always set up as unkeyed BLAKE2b with a 64-byte digest. In the legacy form it
// is never fed or finalised.
SignatureCheck::SignatureCheck(const MinisignPublicKey& key, MinisignSignature signature)
    : key_(key), signature_(std::move(signature)) {
  crypto_generichash_init(&hash_, nullptr, 0, crypto_generichash_BYTES_MAX);
}

std::expected<SignatureCheck, std::string> SignatureCheck::start(const MinisignPublicKey& key,
                                                                 MinisignSignature signature) {
  init_sodium();
  // Key ids are compared before any cryptography, so a package signed by another key gets a
  // message naming both ids instead of a plain mismatch.
  if (signature.key_id != key.key_id)
    return std::unexpected(fmt::format("the package is signed with another key (key id {}, expected {})",
                                       key_id_text(signature.key_id), key_id_text(key.key_id)));
  // The global signature covers the file's signature and the trusted comment.
  std::vector<unsigned char> covered(signature.signature.begin(), signature.signature.end());
  // The covered bytes are the 64 signature bytes directly followed by the comment bytes, with no
  // separator.
  covered.insert(covered.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
  if (crypto_sign_verify_detached(signature.global_signature.data(), covered.data(), covered.size(),
                                  key.key.data()) != 0)
    return std::unexpected(std::string("the signature's trusted comment has been altered"));
  return SignatureCheck(key, std::move(signature));
}

void SignatureCheck::update(std::span<const std::byte> piece) {
  // In the legacy form the whole file is signed, so the caller must keep the package and hand it
  // to finish instead.
  if (!signature_.prehashed) return;
  crypto_generichash_update(&hash_, reinterpret_cast<const unsigned char*>(piece.data()), piece.size());
}

std::expected<void, std::string> SignatureCheck::finish(std::span<const unsigned char> whole_package) {
  int verdict = -1;
  // The digest covers only what reached update, so every piece must have been fed once and in
  // order. finish consumes the hash state. verdict starts at -1, so no path can succeed without a
  // verification.
  if (signature_.prehashed) {
    std::array<unsigned char, crypto_generichash_BYTES_MAX> digest{};
    crypto_generichash_final(&hash_, digest.data(), digest.size());
    verdict = crypto_sign_verify_detached(signature_.signature.data(), digest.data(), digest.size(),
                                          key_.key.data());
  } else {
    verdict = crypto_sign_verify_detached(signature_.signature.data(), whole_package.data(),
                                          whole_package.size(), key_.key.data());
  }
  if (verdict != 0) return std::unexpected(std::string("the package does not match its signature"));
  return {};
}

}  // namespace kx4800::core
