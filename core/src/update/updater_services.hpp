#pragma once
// The updater's host services for the pages: "host:updater.check",
// ".download", ".install" and ".download_and_install", each answered only
// when the window's grants name its operation.
#include <functional>
#include <memory>
#include <string_view>

#include "common/desktop_shell.hpp"
#include "common/host.hpp"
#include "kx4800/platform/runtime/runtime.hpp"
#include "update/updater.hpp"

namespace kx4800::core {

// Whether the grants allow an operation of the "updater" group.
using UpdaterGrantCheck = std::function<bool(std::string_view operation)>;

void register_updater_services(DesktopShell& shell, AppHandle& app, platform::runtime::Runtime& runtime,
                               std::shared_ptr<Updater> updater, UpdaterGrantCheck granted);

}  // namespace kx4800::core
