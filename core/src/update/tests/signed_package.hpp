#pragma once
// Keys and signatures made by the real minisign tool, for the tests.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/testing/temp_dir.hpp"

namespace kx4800::core::testing {

// Runs a program without a shell; answers its exit status.
int run_program(const std::vector<std::string>& arguments);

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, std::string_view bytes);

class MinisignKey {
 public:
  MinisignKey();
  // The key setting: the public-key file, base64 on one line.
  [[nodiscard]] std::string setting() const;
  // The text of the .minisig file minisign writes for `file`.
  [[nodiscard]] std::string sign(const std::filesystem::path& file, bool legacy = false,
                                 std::string_view trusted_comment = {}) const;

 private:
  TempDir dir_;
};

}  // namespace kx4800::core::testing
