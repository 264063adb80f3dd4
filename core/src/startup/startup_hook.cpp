#include "startup/startup_hook.hpp"

#include "lib/discovery.hpp"

namespace kx4800::core {

StartupHook make_startup_hook(platform::runtime::Runtime& runtime, Kx4800DevicesState& devices,
                              platform::runtime::CancellationToken discovery) {
  return [&runtime, &devices,
          discovery = std::move(discovery)](AppHandle& app) -> std::expected<void, std::string> {
    // The application handle lives as long as the process: the task borrows it.
    std::shared_ptr<EventEmitter> events(std::shared_ptr<void>(), &app);
    // The task is not kept: nothing waits for it; the token ends it.
    start_discovery(runtime.io(), std::move(events), devices, discovery);
    return {};
  };
}

}  // namespace kx4800::core
