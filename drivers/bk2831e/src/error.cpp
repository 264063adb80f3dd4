/*
 * Renders each driver error kind as one English line, with the raw buffer or value passed through
 * quote, and reads numeric answers through read_number after trimming.
 */
#include "bk2831e/error.hpp"

#include "bk2831e/types.hpp"
#include "kx4800/drivers/overloaded.hpp"
#include "kx4800/drivers/text.hpp"
#include "kx4800/platform/text/quote.hpp"

namespace bk2831e {
namespace {

using kx4800::drivers::Overloaded;
using kx4800::platform::text::quote;

}  // namespace

std::string Error::message() const {
  return std::visit(
      Overloaded{
          [](const Io& e) { return "serial IO error: " + e.error.message(); },
          [](const Timeout& e) {
            return "SCPI timeout waiting for " + e.what + " after " +
                   kx4800::drivers::format_duration(e.after) + "; buffer: " + quote(e.buffer);
          },
          [](const Protocol& e) { return "SCPI protocol error for " + e.command + ": " + e.message; },
          [](const Parse& e) { return "parse error for " + e.context + ": " + quote(e.value); },
      },
      kind);
}

std::expected<double, Error> parse_float(std::string_view context, std::string_view text) {
  // Only the trimmed text is parsed, but the error keeps the text as received; e.g. "1.0 V" read
  // for "fetch" gives: parse error for fetch: "1.0 V".
  if (auto number = read_number(kx4800::drivers::trim_whitespace(text))) return *number;
  return std::unexpected(Error{Error::Parse{std::string(text), std::string(context)}});
}

bool is_retryable_fetch_parse_response(std::string_view text) {
  // Both sides are compared whole after trimming and upper-casing, so any extra text makes the
  // answer non-retryable.
  return kx4800::drivers::ascii_upper(kx4800::drivers::trim_whitespace(text)) ==
         "FTOA ERROR: NUMBER TOO SMALL";
}

}  // namespace bk2831e
