#pragma once
// Signatures in the format of the minisign tool, checked with libsodium: the
// pre-hashed form ("ED", Ed25519 over the BLAKE2b-512 of the file, so the file
// can be checked as it streams past) and the legacy form ("Ed", Ed25519 over
// the whole file). The trusted comment's global signature is checked too.
#include <sodium.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace kx4800::core {

using KeyId = std::array<unsigned char, 8>;

struct MinisignPublicKey {
  KeyId key_id;
  std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> key;
};

struct MinisignSignature {
  bool prehashed = true;
  KeyId key_id;
  std::array<unsigned char, crypto_sign_BYTES> signature;
  std::string trusted_comment;
  std::array<unsigned char, crypto_sign_BYTES> global_signature;
};

// The key as minisign writes it on the second line of its public-key file.
std::expected<MinisignPublicKey, std::string> parse_public_key(std::string_view base64_key);
// The key setting: the whole public-key file (comment and key lines), base64
// on one line.
std::expected<MinisignPublicKey, std::string> parse_public_key_setting(std::string_view setting);
// The text of a .minisig file.
std::expected<MinisignSignature, std::string> parse_signature(std::string_view text);

// "1F6AB4..." as minisign prints key ids (the id's bytes, last one first).
std::string key_id_text(const KeyId& id);

// Checks one package against one signature. The key id and the trusted
// comment are checked at creation, before any byte of the package arrives.
class SignatureCheck {
 public:
  static std::expected<SignatureCheck, std::string> start(const MinisignPublicKey& key,
                                                          MinisignSignature signature);

  // Whether finish() needs the whole package (the legacy form).
  [[nodiscard]] bool needs_whole_package() const { return !signature_.prehashed; }
  // Feeds the next piece of the package (ignored for the legacy form).
  void update(std::span<const std::byte> piece);
  // The verdict. `whole_package` is read only for the legacy form.
  std::expected<void, std::string> finish(std::span<const unsigned char> whole_package = {});

 private:
  SignatureCheck(const MinisignPublicKey& key, MinisignSignature signature);
  MinisignPublicKey key_;
  MinisignSignature signature_;
  crypto_generichash_state hash_{};
};

}  // namespace kx4800::core
