#pragma once
// The three instrument slots: multimeter, power supply, relay board.
// Each slot holds an optional connected driver behind an asynchronous mutex.

namespace kx4800::core {

struct InstrumentState {};

}  // namespace kx4800::core
