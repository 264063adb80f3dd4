#pragma once
// The three shapes every instrument command takes: an operation on the client
// in a slot, a connect that refills the slot, and a disconnect that empties it.
#include <asio/awaitable.hpp>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "common/command_result.hpp"
#include "instruments/hm310p_status.hpp"
#include "instruments/instrument_state.hpp"

namespace kx4800::core::slot_operations {

inline Json to_result_json(double reading) { return std::isfinite(reading) ? Json(reading) : Json(nullptr); }
inline Json to_result_json(const hm310p::Status& status) {
  return Json(Hm310pStatus{status.lock, status.beep, status.ovp, status.ocp, status.opp});
}

// What a command on an empty slot answers.
constexpr std::string_view not_connected(const InstrumentSlot<bk2831e::Bk2831e>&) {
  return "BK2831E is not connected";
}
constexpr std::string_view not_connected(const InstrumentSlot<hm310p::Hm310p>&) {
  return "HM310P is not connected";
}
constexpr std::string_view not_connected(const InstrumentSlot<relay_board::RelayBoard>&) {
  return "relay board is not connected";
}

// Locks the slot, runs `operation` (Client& -> awaitable<expected<T, Error>>)
// on its client and answers the result, the not-connected text for an empty
// slot, or `prefix` followed by the driver's message. A failure leaves the
// client in place.
template <typename Client, typename Operation>
asio::awaitable<CommandResult> run(InstrumentSlot<Client>& slot, std::string prefix, Operation operation) {
  auto guard = co_await slot.mutex.lock();
  if (!slot.client) co_return std::unexpected(std::string(not_connected(slot)));
  auto outcome = co_await operation(*slot.client);
  if (!outcome) co_return std::unexpected(prefix + outcome.error().message());
  if constexpr (std::is_void_v<typename decltype(outcome)::value_type>)
    co_return Json(nullptr);
  else
    co_return to_result_json(*outcome);
}

// Locks the slot, drops the old client (closing its port before the new open),
// and fills the slot only when `connect` (-> awaitable<expected<Client, Error>>) succeeds.
template <typename Client, typename Connect>
asio::awaitable<CommandResult> connect(InstrumentSlot<Client>& slot, std::string prefix, Connect connect) {
  auto guard = co_await slot.mutex.lock();
  slot.client.reset();
  auto client = co_await connect();
  if (!client) co_return std::unexpected(prefix + client.error().message());
  slot.client.emplace(std::move(*client));
  co_return Json(nullptr);
}

// Holds the slot only while taking its client out.
template <typename Client>
asio::awaitable<std::optional<Client>> take(InstrumentSlot<Client>& slot) {
  auto guard = co_await slot.mutex.lock();
  co_return std::exchange(slot.client, std::nullopt);
}

// Closes what a disconnect took out, with the slot already free.
inline void release(std::optional<bk2831e::Bk2831e> meter) { meter.reset(); }
inline void release(std::optional<hm310p::Hm310p> supply) {
  if (supply) std::move(*supply).close();
}
inline void release(std::optional<relay_board::RelayBoard> board) {
  if (board) std::move(*board).disconnect();
}

template <typename Client>
asio::awaitable<CommandResult> disconnect(InstrumentSlot<Client>& slot) {
  release(co_await take(slot));
  co_return Json(nullptr);
}

}  // namespace kx4800::core::slot_operations
