#pragma once
// A record that a page forwards into the program's log.
#include <expected>
#include <string>

#include "common/json.hpp"

namespace kx4800::platform::shell {

// Logs `args` ({level, message, target?}) under the record's own target, through
// the same level filter and line layout as every other record. Message and
// target are the page's text: control characters in them are escaped, so a
// record stays one line. Fails with the refusal text on a bad argument.
std::expected<void, std::string> forward_page_log(const core::Json& args);

}  // namespace kx4800::platform::shell
