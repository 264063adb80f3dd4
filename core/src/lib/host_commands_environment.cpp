/*
 * Reads two environment switches through read_unicode_env. Expert mode needs the exact text, while
 * the update policy folds ASCII case first.
 */
#include <algorithm>

#include "common/log.hpp"
#include "kx4800/platform/text/quote.hpp"
#include "lib/host_commands.hpp"
#include "lib/unicode_env.hpp"

namespace kx4800::core {

bool is_expert_mode() { return read_unicode_env("MORVANTA_KX4800_EXPERT") == "1"; }

std::string update_check_policy() {
  auto value = read_unicode_env("MORVANTA_KX4800_UPDATE_CHECK");
  if (!value || value->empty()) return "boot";
  std::string folded = *value;
  // Only ASCII A to Z is folded, so "NONE" and "nOnE" both become "none" and every other byte
  // stays unchanged.
  std::ranges::transform(folded, folded.begin(),
                         [](char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; });
  if (folded == "boot" || folded == "none") return folded;
  core_log()->warn("Invalid MORVANTA_KX4800_UPDATE_CHECK value {}, falling back to \"boot\"",
                   platform::text::quote(*value));
  return "boot";
}

}  // namespace kx4800::core
