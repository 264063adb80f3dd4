#pragma once
// A sequence of responses from other peers, played through what the daemon
// does with a response (admission to the cache, expiry, the browse's view of
// it), followed by the announcement of a real unit that must then be
// resolved. Used by the stateful fuzzer and by the tests that replay its
// seeds and regressions.
//
// Input: chunks of [control byte][length, 2 bytes big-endian][packet]; the
// control byte's low bit picks one of two interfaces, the rest how far the
// clock moves before the packet. Records that name the real unit itself are
// taken out: a peer can always impersonate a unit, but nothing else it sends
// may keep one from being found.
#include <cstdint>
#include <span>
#include <string>

namespace kx4800::platform::mdns {

// Empty when the unit was resolved as announced; otherwise what went wrong.
std::string play_sequence(std::span<const std::uint8_t> input);

}  // namespace kx4800::platform::mdns
