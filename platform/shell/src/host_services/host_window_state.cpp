// The window-state service: the state file's name, restoring and saving the
// window's state on request (the shell also restores at start and the core
// saves at close).
#include "host_services/host_call.hpp"
#include "host_services/host_services_parts.hpp"

namespace kx4800::platform::shell {

namespace {

// "flags" from 0 to 63; all six when left out.
std::expected<core::WindowStateFlags, std::string> flags_arg(const core::Json& args,
                                                             std::string_view service) {
  // With no object, or no "flags" key, every part is chosen; e.g. flags 5 passes, while 64 or -1
  // is refused.
  if (!args.is_object() || !args.contains("flags")) return core::WindowStateFlags::all;
  const auto& value = args["flags"];
  // The range is checked on int64 first, so a negative value is refused before the uint32
  // conversion could wrap it.
  if (!value.is_number_integer() || value.get<std::int64_t>() < 0 || value.get<std::int64_t>() > 63)
    return std::unexpected("host:" + std::string(service) +
                           ": argument \"flags\" must be an integer from 0 to 63");
  return static_cast<core::WindowStateFlags>(value.get<std::uint32_t>());
}

}  // namespace

void register_window_state_services(core::DesktopShell& shell) {
  // The handlers capture shell by reference, so the shell must outlive the services it registers.
  shell.register_host_service("host:window_state.filename",
                              [&shell](const core::Json&, core::CommandReply reply) {
                                reply(core::Json(shell.window_state_file_name()));
                              });
  shell.register_host_service(
      "host:window_state.restore", [&shell](const core::Json& args, core::CommandReply reply) {
        auto flags = flags_arg(args, "window_state.restore");
        if (!flags) return refuse(reply, flags.error());
        // Without a "label" the state is restored for "main"; a "label" that is present but fails
        // string_arg is refused rather than ignored.
        std::string label = "main";
        if (args.is_object() && args.contains("label")) {
          auto given = string_arg(args, "window_state.restore", "label");
          if (!given) return refuse(reply, given.error());
          label = std::move(*given);
        }
        auto restored = shell.restore_window_state(label, *flags);
        // The shell's error text is prefixed, so the page can tell which step failed.
        if (!restored) return refuse(reply, "Restoring the window state failed: " + restored.error());
        reply(core::Json());
      });
  shell.register_host_service("host:window_state.save",
                              [&shell](const core::Json& args, core::CommandReply reply) {
                                auto flags = flags_arg(args, "window_state.save");
                                if (!flags) return refuse(reply, flags.error());
                                // Saving takes only the flags; unlike restoring, no label is read
                                // from args.
                                auto saved = shell.save_window_state(*flags);
                                if (!saved)
                                  return refuse(reply, "Saving the window state failed: " + saved.error());
                                reply(core::Json());
                              });
}

}  // namespace kx4800::platform::shell
