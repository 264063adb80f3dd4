// Runs the discovery task with a recording event emitter, for the namespace
// tests and the benchmark. Prints one line per log record ("LOG <level> <text>")
// and per event ("EVENT <name> <payload> <unix time ns> <unit list>").
// Reads commands from standard input: "cancel" cancels the discovery token;
// end of input ends the program.
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>

#include "kx4800/platform/runtime/runtime.hpp"
#include "lib/discovery.hpp"

namespace {

using kx4800::core::Json;

class PrintingEmitter : public kx4800::core::EventEmitter {
 public:
  explicit PrintingEmitter(kx4800::core::Kx4800DevicesState& devices) : devices_(devices) {}
  std::expected<void, std::string> emit(std::string_view event, const Json& payload) override {
    const auto now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    // The task holds the list's lock while it tells us, so the list is read as is.
    const auto line = std::string("EVENT ") + std::string(event) + " " + payload.dump() + " " +
                      std::to_string(now) + " " + Json(devices_.devices).dump() + "\n";
    std::fputs(line.c_str(), stdout);
    std::fflush(stdout);
    return {};
  }

 private:
  kx4800::core::Kx4800DevicesState& devices_;
};

}  // namespace

int main() {
  auto logger = spdlog::stdout_logger_mt("kx4800_interface_lib");
  logger->set_pattern("LOG %l %v");
  logger->set_level(spdlog::level::trace);
  logger->flush_on(spdlog::level::trace);

  kx4800::core::Kx4800DevicesState devices;
  kx4800::platform::runtime::CancellationToken token;
  kx4800::platform::runtime::Runtime runtime(2, 1);
  kx4800::core::start_discovery(runtime.io(), std::make_shared<PrintingEmitter>(devices), devices, token);

  for (std::string command; std::getline(std::cin, command);)
    if (command == "cancel") token.cancel();
  token.cancel();
  runtime.shutdown();
  return 0;
}
