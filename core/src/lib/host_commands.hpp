#pragma once
// The host-service commands: the discovered units, the user's SSH public keys,
// the program lookup, expert mode, the update policy and the TCP port wait.
#include <asio/awaitable.hpp>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/host.hpp"
#include "common/json.hpp"
#include "lib/devices_state.hpp"

namespace kx4800::core {

// A copy of the list taken under its lock, as a JSON array of KX4800Device.
Json get_discovered_kx4800(Kx4800DevicesState& state);

// The trimmed contents of the readable "id_*.pub" files in <home>/.ssh, in
// directory order; fails only when the home folder is unknown.
std::expected<std::vector<std::string>, std::string> read_local_ssh_pubkeys(const AppHandle& app);
std::vector<std::string> read_ssh_pubkeys_in(const std::filesystem::path& home);

// True when `program` is an executable file in a folder of PATH (read at every
// call). A value with a "/" is not a program name and answers false: the pages
// ask for bare names, and answering for paths would let them probe the file
// system outside their file grants.
bool is_program_installed(std::string_view program);

// MORVANTA_KX4800_EXPERT is exactly "1".
bool is_expert_mode();

// "boot" or "none" from MORVANTA_KX4800_UPDATE_CHECK; anything else is logged
// at warn level and answers "boot".
std::string update_check_policy();

// True once a TCP connection to host:port opens, false when the deadline has
// passed; never fails. Each attempt gets at most one interval (1 ms for 0).
asio::awaitable<bool> wait_for_port(std::string host, std::uint16_t port, std::uint64_t timeout_ms,
                                    std::uint64_t interval_ms);

}  // namespace kx4800::core
