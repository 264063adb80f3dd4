// The version and the self-update settings. The two update values are build settings (CMake cache variables
// KX4800_UPDATE_ENDPOINT and KX4800_UPDATE_PUBLIC_KEY, documented in the
// README) so a release build can point at another host or key without a code
// change; the defaults below are used otherwise.
#include "config/app_config.hpp"

#ifndef KX4800_VERSION
#error "KX4800_VERSION is set by the build"
#endif
#ifndef KX4800_UPDATE_ENDPOINT
#error "KX4800_UPDATE_ENDPOINT is set by the build"
#endif
#ifndef KX4800_UPDATE_PUBLIC_KEY
#error "KX4800_UPDATE_PUBLIC_KEY is set by the build"
#endif

namespace kx4800::core {

std::string_view app_version() { return KX4800_VERSION; }

UpdaterSettings updater_settings() {
  return UpdaterSettings{.endpoints = {KX4800_UPDATE_ENDPOINT}, .public_key = KX4800_UPDATE_PUBLIC_KEY};
}

}  // namespace kx4800::core
