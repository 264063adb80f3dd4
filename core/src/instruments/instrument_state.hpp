#pragma once
// The three instrument slots: multimeter, power supply, relay board.
// Each slot holds an optional connected driver behind an asynchronous FIFO
// mutex, held for a whole command including its serial traffic.
#include <optional>

#include "bk2831e/client.hpp"
#include "hm310p/client.hpp"
#include "kx4800/platform/runtime/async_mutex.hpp"
#include "relay_board/client.hpp"

namespace kx4800::core {

template <typename Client>
struct InstrumentSlot {
  platform::runtime::AsyncMutex mutex;
  // Owns the client, which owns its port: emptying the slot closes the port.
  std::optional<Client> client;
};

struct InstrumentState {
  InstrumentSlot<bk2831e::Bk2831e> multimeter;
  InstrumentSlot<hm310p::Hm310p> power_supply;
  InstrumentSlot<relay_board::RelayBoard> relay_board;
};

}  // namespace kx4800::core
