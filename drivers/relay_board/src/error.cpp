/*
 * Turns each kind of relay board error into one line of text by visiting the variant held in
 * `kind`, with one lambda per alternative. Time-outs name the command waited on and quote the
 * bytes gathered so far, and I/O errors put their context before the system message.
 */
#include "relay_board/error.hpp"

#include "kx4800/drivers/overloaded.hpp"
#include "kx4800/drivers/text.hpp"
#include "kx4800/platform/text/quote.hpp"

namespace relay_board {
namespace {

using kx4800::drivers::format_duration;
using kx4800::drivers::Overloaded;
using kx4800::platform::text::quote;

}  // namespace

std::string Error::message() const {
  return std::visit(
      Overloaded{
          [](const Io& e) { return e.context + ": " + e.error.message(); },
          [](const Timeout& e) {
            return "timeout after " + format_duration(e.timeout) + " while waiting for response to " +
                   quote(e.command) + "; partial buffer: " + quote(e.partial_buffer);
          },
          [](const InvalidRelay& e) {
            // With max 49 and relay 50 this gives "relay index must be 0-49, got 50", the text the
            // tests expect.
            return "relay index must be 0-" + std::to_string(e.max) + ", got " + std::to_string(e.relay);
          },
          [](const UnexpectedIdentity& e) { return "unexpected identity response: " + e.line; },
          [](const UnexpectedResponse& e) {
            return "unexpected response to " + quote(e.command) + ": " + e.line;
          },
      },
      kind);
}

}  // namespace relay_board
