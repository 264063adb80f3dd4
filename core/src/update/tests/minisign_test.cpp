/*
 * Tests the minisign parsers and SignatureCheck against signatures made by the real minisign tool
 * through the MinisignKey helper, plus hand-written malformed texts. The fixture writes a fake
 * program file that each signature covers. verify runs the whole chain from key setting to
 * verdict, as an update download would.
 */
#include "update/minisign.hpp"

#include <gtest/gtest.h>

#include <optional>

#include "signed_package.hpp"

namespace kx4800::core {
namespace {

using testing::MinisignKey;
using testing::TempDir;

// Feeds the package in small pieces, as a download would.
std::expected<void, std::string> verify(const std::string& key_setting, const std::string& signature_text,
                                        std::string_view package) {
  auto key = parse_public_key_setting(key_setting);
  if (!key) return std::unexpected(key.error());
  auto signature = parse_signature(signature_text);
  if (!signature) return std::unexpected(signature.error());
  auto check = SignatureCheck::start(*key, std::move(*signature));
  if (!check) return std::unexpected(check.error());
  // The 321-byte package goes in as 45 pieces of 7 bytes and one of 6. The same call serves both
  // forms, because update ignores pieces in the legacy form and finish ignores the span in the
  // pre-hashed one.
  auto bytes = std::as_bytes(std::span(package.data(), package.size()));
  for (std::size_t at = 0; at < bytes.size(); at += 7)
    check->update(bytes.subspan(at, std::min<std::size_t>(7, bytes.size() - at)));
  return check->finish({reinterpret_cast<const unsigned char*>(package.data()), package.size()});
}

class MinisignTest : public ::testing::Test {
 protected:
  void SetUp() override {
    package_ = std::string(
                   "\x7f"
                   "ELF pretend program ") +
               std::string(300, 'x');
    testing::write_file(dir_.path() / "program", package_);
  }
  std::string sign(bool legacy, std::string_view comment = {}) {
    return key_.sign(dir_.path() / "program", legacy, comment);
  }

  TempDir dir_;
  MinisignKey key_;
  std::string package_;
};

TEST_F(MinisignTest, KeySettingIsTheWholePublicKeyFileInBase64) {
  // Pins the length of the encoded public-key file that the tool writes.
  EXPECT_EQ(key_.setting().size(), 152u);
  EXPECT_TRUE(parse_public_key_setting(key_.setting()));
}

TEST_F(MinisignTest, AcceptsBothSignatureFormsOfTheTool) {
  for (bool legacy : {false, true}) {
    SCOPED_TRACE(legacy ? "legacy" : "pre-hashed");
    auto signature = sign(legacy);
    auto parsed = parse_signature(signature);
    ASSERT_TRUE(parsed) << parsed.error();
    // The parsed form must follow the tool's legacy flag.
    EXPECT_EQ(parsed->prehashed, !legacy);
    auto verdict = verify(key_.setting(), signature, package_);
    EXPECT_TRUE(verdict) << verdict.error();
  }
}

TEST_F(MinisignTest, RefusesAlteredPackagesInBothForms) {
  struct Case {
    const char* name;
    std::string package;
  };
  std::string flipped = package_;
  // Flips the low bit of one of the filler bytes.
  flipped[40] = static_cast<char>(flipped[40] ^ 0x01);
  const std::vector<Case> cases{
      {"flipped byte", flipped},
      {"truncated", package_.substr(0, package_.size() - 1)},
      {"empty", ""},
      {"one byte more", package_ + "x"},
  };
  for (bool legacy : {false, true}) {
    const auto signature = sign(legacy);
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (legacy ? " (legacy)" : " (pre-hashed)"));
      auto verdict = verify(key_.setting(), signature, c.package);
      ASSERT_FALSE(verdict);
      // Every case fails with this one message, showing that the key id and trusted comment checks
      // passed and only finish caught the change. In the "empty" case update is never called.
      EXPECT_EQ(verdict.error(), "the package does not match its signature");
    }
  }
}

TEST_F(MinisignTest, RefusesASignatureOfAnotherKeyNamingBothKeyIds) {
  MinisignKey other;
  // The other key's signature stops at start, before any package byte is fed.
  auto verdict = verify(key_.setting(), other.sign(dir_.path() / "program"), package_);
  ASSERT_FALSE(verdict);
  EXPECT_TRUE(verdict.error().starts_with("the package is signed with another key (key id "))
      << verdict.error();
  auto ours = parse_public_key_setting(key_.setting());
  EXPECT_NE(verdict.error().find("expected " + key_id_text(ours->key_id) + ")"), std::string::npos);
}

TEST_F(MinisignTest, RefusesATamperedTrustedComment) {
  auto signature = sign(false, "timestamp:1 file:program");
  const auto at = signature.find("file:program");
  ASSERT_NE(at, std::string::npos);
  // The replacement has the same length, so the file still parses and only the global signature
  // check can catch it.
  signature.replace(at, 12, "file:another");
  auto verdict = verify(key_.setting(), signature, package_);
  ASSERT_FALSE(verdict);
  EXPECT_EQ(verdict.error(), "the signature's trusted comment has been altered");
}

TEST(MinisignFormat, RefusesMalformedSignaturesAndKeys) {
  // These fixed lines pass the format checks. They are never verified against a key, so they only
  // serve the parse tests.
  const std::string good_sig_line =
      "RUQ5REEf3eTzzl0fD+IGyM4GUJa1Uc5e0+N9M8TNBIJS7a2SPXPtzQ+1/OLqThYrc1jZQlTS5oBT1r2OGN5qX4vVQiueECDzLAE=";
  const std::string global =
      "S+Z+Kyh2+JLsw0bOKcjR7bZM6D3EC2GaeL1nGX/IgCsbUgxWJpWvkKXxs7RMGB+KS/HCTxeRZHYvrgfvV6M9Bw==";
  struct Case {
    const char* name;
    std::string text;
  };
  const std::vector<Case> signatures{
      {"empty", ""},
      {"three lines", "untrusted comment: x\n" + good_sig_line + "\ntrusted comment: t\n"},
      {"no untrusted comment", "comment: x\n" + good_sig_line + "\ntrusted comment: t\n" + global + "\n"},
      {"no trusted comment", "untrusted comment: x\n" + good_sig_line + "\ncomment: t\n" + global + "\n"},
      {"signature not base64", "untrusted comment: x\n!!!!\ntrusted comment: t\n" + global + "\n"},
      {"short signature", "untrusted comment: x\nRUQ5REEf\ntrusted comment: t\n" + global + "\n"},
      {"unknown algorithm",
       "untrusted comment: x\nXX" + good_sig_line.substr(2) + "\ntrusted comment: t\n" + global + "\n"},
      {"short global signature", "untrusted comment: x\n" + good_sig_line + "\ntrusted comment: t\nS+Z+\n"},
      {"trailing text",
       "untrusted comment: x\n" + good_sig_line + "\ntrusted comment: t\n" + global + "\nmore\n"},
  };
  // Each case breaks one rule, and all must fail with the common prefix from parse_signature's
  // fail helper.
  for (const auto& c : signatures) {
    SCOPED_TRACE(c.name);
    auto parsed = parse_signature(c.text);
    ASSERT_FALSE(parsed);
    EXPECT_TRUE(parsed.error().starts_with("the signature is not a minisign signature: ")) << parsed.error();
  }
  // This parses only. "\r\n" line ends and a missing final line end are both accepted.
  EXPECT_TRUE(
      parse_signature("untrusted comment: x\r\n" + good_sig_line + "\r\ntrusted comment: t\r\n" + global))
      << "line ends of either kind, last one optional";

  // Covers an empty setting, non-base64 text, and base64 texts that decode but yield no usable key
  // line.
  for (const char* key : {"", "not base64!", "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduCg==", "UldRNQ=="}) {
    SCOPED_TRACE(key);
    EXPECT_FALSE(parse_public_key_setting(key));
  }
}

}  // namespace
}  // namespace kx4800::core
