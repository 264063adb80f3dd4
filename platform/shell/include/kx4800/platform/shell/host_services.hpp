#pragma once
// Registration of the shell's own host services ("host:<name>" calls from the
// pages: dialogs, file access, URL opener, HTTP, log, process, updater, window
// state). Each service registers its handlers here, next to its own source in
// src/host_services/, so the bridge transport does not change when one is added.
#include "common/desktop_shell.hpp"

namespace kx4800::platform::shell {

void register_host_services(core::DesktopShell& shell);

}  // namespace kx4800::platform::shell
