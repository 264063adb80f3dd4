#pragma once
// How log lines and error texts show text that came from outside (a peer, a
// page, a port, the environment), so that it can neither break a line nor
// drive the terminal:
//   - a backslash as \\, CR, LF and tab as \r, \n and \t;
//   - every other control character (C0, DEL, C1) and the invisible
//     characters that hide or reorder text (soft hyphen, zero-width and
//     direction marks, line and paragraph separators, bidirectional
//     embeddings and isolates, word joiners, the byte-order mark) as \u{hex};
//   - each byte that is not part of well-formed UTF-8 as \xHH.
#include <string>
#include <string_view>

namespace kx4800::platform::text {

// The text between double quotes, a double quote inside it as \".
std::string quote(std::string_view text);

// The same escapes without the surrounding quotes (a double quote stays as it
// is), for outside text that stands alone in a line.
std::string escape(std::string_view text);

}  // namespace kx4800::platform::text
