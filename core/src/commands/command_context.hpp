#pragma once
// What the commands are handed: the application handle, the runtime and the
// three state objects registered at start-up. Never taken from page arguments.
#include "common/host.hpp"
#include "instruments/instrument_state.hpp"
#include "kx4800/platform/runtime/runtime.hpp"
#include "lib/devices_state.hpp"
#include "upload/firmware_upload_state.hpp"

namespace kx4800::core {

struct CommandContext {
  AppHandle& app;
  platform::runtime::Runtime& runtime;
  Kx4800DevicesState& devices;
  FirmwareUploadState& uploads;
  InstrumentState& instruments;
};

}  // namespace kx4800::core
