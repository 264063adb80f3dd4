#pragma once
#include <string>
#include <string_view>

namespace kx4800::platform::shell {

// The script injected at document start into our own main frame: it defines
// window.__KX4800_IPC__ (see ui/lib/host/ipc.d.ts) on top of the "ipc"
// message handler, with `key` as the secret that marks its messages.
std::string page_shim_source(std::string_view key);

// The script that hands one core event or channel message to the shim.
std::string delivery_script(std::string_view kind, const std::string& target_json,
                            const std::string& payload_json);

}  // namespace kx4800::platform::shell
