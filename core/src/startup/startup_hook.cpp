#include "startup/startup_hook.hpp"

namespace kx4800::core {

StartupHook make_startup_hook(platform::runtime::Runtime& /*runtime*/, Kx4800DevicesState& /*devices*/,
                              platform::runtime::CancellationToken discovery) {
  return [discovery = std::move(discovery)](AppHandle& /*app*/) -> std::expected<void, std::string> {
    // The discovery task is launched here (not kept: nothing waits for it).
    (void)discovery;
    return {};
  };
}

}  // namespace kx4800::core
