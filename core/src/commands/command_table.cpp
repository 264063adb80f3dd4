// The command table: every command the pages can call, with its argument
// keys and types and whether it runs on the main thread (sync) or as a task
// on the runtime (async).
//
// Each row's handler has the SyncHandler or AsyncHandler signature of
// commands/command_handler.hpp; it reads its arguments by the row's keys
// (args.string("url"), args.channel("onProgress"), ...), so keys and types
// stay in this table only, and calls the module that carries the command out.
#include "commands/command_table.hpp"

#include "commands/instrument_handlers.hpp"
#include "lib/host_commands.hpp"
#include "report/generate_calibration_report.hpp"
#include "upload/firmware_commands.hpp"

namespace kx4800::core {
namespace {

// Short aliases let each row below read as plain kind and type words; they stay inside this
// unnamed namespace.
constexpr auto sync = CommandKind::sync;
constexpr auto async = CommandKind::async;
// All three integer widths arrive as uint64 values. The narrower ones are range-checked when the
// arguments are read, so args.uint8 and args.uint16 never truncate.
constexpr auto uint8 = ArgType::uint8;
constexpr auto uint16 = ArgType::uint16;
constexpr auto uint64 = ArgType::uint64;
constexpr auto float64 = ArgType::float64;
constexpr auto boolean = ArgType::boolean;
constexpr auto string = ArgType::string;
constexpr auto channel = ArgType::channel;

// The host-service commands of lib/.
CommandResult bind_get_discovered_kx4800(CommandContext& context, const CommandArgs&) {
  // Passes the devices state through; whatever it returns becomes the command result directly.
  return get_discovered_kx4800(context.devices);
}
CommandResult bind_read_local_ssh_pubkeys(CommandContext& context, const CommandArgs&) {
  // An error from the key reader becomes the command's error text; otherwise the keys found are
  // wrapped as one JSON value.
  auto keys = read_local_ssh_pubkeys(context.app);
  if (!keys) return std::unexpected(std::move(keys.error()));
  return Json(*keys);
}
// Needs no context; the only input is the program argument declared in its row.
CommandResult bind_is_program_installed(CommandContext&, const CommandArgs& args) {
  return is_program_installed(args.string("program"));
}
// These two take neither arguments nor context, and their results are the command results
// unchanged.
CommandResult bind_is_expert_mode(CommandContext&, const CommandArgs&) { return is_expert_mode(); }
CommandResult bind_update_check_policy(CommandContext&, const CommandArgs&) { return update_check_policy(); }
asio::awaitable<CommandResult> bind_wait_for_port(CommandContext&, const CommandArgs& args) {
  // Before this handler runs, port has been checked to fit 16 bits, and both timing values to be
  // non-negative integers.
  co_return co_await wait_for_port(args.string("host"), args.uint16("port"), args.uint64("timeoutMs"),
                                   args.uint64("intervalMs"));
}

// The test report of report/.
asio::awaitable<CommandResult> bind_generate_calibration_report(CommandContext& context,
                                                                const CommandArgs& args) {
  // Builds the request from the four string arguments in the order the row declares them, then
  // moves it into the report generator.
  CalibrationReportRequest request{args.string("path"), args.string("serialNumber"),
                                   args.string("firmwareRevision"), args.string("hardwareRevision")};
  // The generator receives the runtime's blocking pool along with the application handle.
  co_return co_await generate_calibration_report(context.app, context.runtime.blocking_pool(),
                                                 std::move(request));
}

// The firmware commands of upload/.
asio::awaitable<CommandResult> bind_fetch_server_firmware_manifest(CommandContext&, const CommandArgs& args) {
  // Only the url argument is used, and the fetch result is passed back as the command result.
  co_return co_await fetch_server_firmware_manifest(args.string("url"));
}
// onProgress is the channel resolved when the arguments were read, so a call naming no open
// channel never reaches this handler.
asio::awaitable<CommandResult> bind_upload_firmware(CommandContext& context, const CommandArgs& args) {
  co_return co_await upload_firmware(context.runtime, context.uploads, args.string("filePath"),
                                     args.string("url"), args.string("filename"), args.channel("onProgress"));
}
// Shares context.uploads with upload_firmware and cancel_firmware_upload. The device side comes
// from deviceUrl, and the source from cdnUrl.
asio::awaitable<CommandResult> bind_stream_firmware_from_cdn(CommandContext& context,
                                                             const CommandArgs& args) {
  co_return co_await stream_firmware_from_cdn(context.uploads, args.string("cdnUrl"),
                                              args.string("deviceUrl"), args.string("filename"),
                                              args.channel("onProgress"));
}
// Takes no arguments and acts only on the shared uploads state.
asio::awaitable<CommandResult> bind_cancel_firmware_upload(CommandContext& context, const CommandArgs&) {
  co_return co_await cancel_firmware_upload(context.uploads);
}

}  // namespace

// The table is built once, on the first call, as a function-local static, so the returned span
// stays valid for the rest of the program, as the dispatcher's name index requires. Each row gives
// a name, a kind, the argument specs in the order they are checked, and a handler. A kind that
// does not match the handler's type, or a repeated name, stops the dispatcher at construction.
std::span<const CommandSpec> command_table() {
  // clang-format off
  static const std::vector<CommandSpec> table{
    // Host services
    {"get_discovered_kx4800", sync, {}, bind_get_discovered_kx4800},
    {"read_local_ssh_pubkeys", sync, {}, bind_read_local_ssh_pubkeys},
    {"is_program_installed", sync, {{"program", string}}, bind_is_program_installed},
    {"is_expert_mode", sync, {}, bind_is_expert_mode},
    {"update_check_policy", sync, {}, bind_update_check_policy},
    {"wait_for_port", async, {{"host", string}, {"port", uint16}, {"timeoutMs", uint64}, {"intervalMs", uint64}},
     bind_wait_for_port},

    // Bench instruments
    {"list_serial_ports", sync, {{"prefix", string}}, instrument_handlers::list_serial_ports},
    {"connect_bk2831e", async, {{"path", string}}, instrument_handlers::connect_bk2831e},
    {"disconnect_bk2831e", async, {}, instrument_handlers::disconnect_bk2831e},
    {"bk2831e_set_function", async, {{"function", string}}, instrument_handlers::bk2831e_set_function},
    {"bk2831e_fetch", async, {}, instrument_handlers::bk2831e_fetch},
    {"bk2831e_voltage_dc_set_auto_range", async, {{"enabled", boolean}}, instrument_handlers::bk2831e_voltage_dc_set_auto_range},
    {"bk2831e_voltage_dc_set_nplc", async, {{"value", string}}, instrument_handlers::bk2831e_voltage_dc_set_nplc},
    {"bk2831e_current_dc_set_auto_range", async, {{"enabled", boolean}}, instrument_handlers::bk2831e_current_dc_set_auto_range},
    {"bk2831e_current_dc_set_range", async, {{"range", float64}}, instrument_handlers::bk2831e_current_dc_set_range},
    {"bk2831e_current_dc_set_nplc", async, {{"value", string}}, instrument_handlers::bk2831e_current_dc_set_nplc},
    {"bk2831e_display_set_enabled", async, {{"enabled", boolean}}, instrument_handlers::bk2831e_display_set_enabled},
    {"connect_hm310p", async, {{"path", string}}, instrument_handlers::connect_hm310p},
    {"disconnect_hm310p", async, {}, instrument_handlers::disconnect_hm310p},
    {"hm310p_set_output", async, {{"on", boolean}}, instrument_handlers::hm310p_set_output},
    {"hm310p_set_voltage", async, {{"volts", float64}}, instrument_handlers::hm310p_set_voltage},
    {"hm310p_set_current", async, {{"amps", float64}}, instrument_handlers::hm310p_set_current},
    {"hm310p_set_ocp", async, {{"amps", float64}}, instrument_handlers::hm310p_set_ocp},
    {"hm310p_set_ocp_enabled", async, {{"enabled", boolean}}, instrument_handlers::hm310p_set_ocp_enabled},
    {"hm310p_get_status", async, {}, instrument_handlers::hm310p_get_status},
    {"connect_relay_board", async, {{"path", string}}, instrument_handlers::connect_relay_board},
    {"disconnect_relay_board", async, {}, instrument_handlers::disconnect_relay_board},
    {"relay_board_open", async, {{"relay", uint8}}, instrument_handlers::relay_board_open},
    {"relay_board_close", async, {{"relay", uint8}}, instrument_handlers::relay_board_close},
    {"relay_board_set", async, {{"relay", uint8}, {"closed", boolean}}, instrument_handlers::relay_board_set},
    {"relay_board_open_all", async, {}, instrument_handlers::relay_board_open_all},
    {"disconnect_all_instruments", async, {}, instrument_handlers::disconnect_all_instruments},

    // Firmware delivery
    {"fetch_server_firmware_manifest", async, {{"url", string}}, bind_fetch_server_firmware_manifest},
    {"upload_firmware", async,
     {{"filePath", string}, {"url", string}, {"filename", string}, {"onProgress", channel}}, bind_upload_firmware},
    {"stream_firmware_from_cdn", async,
     {{"cdnUrl", string}, {"deviceUrl", string}, {"filename", string}, {"onProgress", channel}},
     bind_stream_firmware_from_cdn},
    {"cancel_firmware_upload", async, {}, bind_cancel_firmware_upload},

    // Test report
    {"generate_calibration_report", async,
     {{"path", string}, {"serialNumber", string}, {"firmwareRevision", string}, {"hardwareRevision", string}},
     bind_generate_calibration_report},
  };
  // clang-format on
  return table;
}

}  // namespace kx4800::core
