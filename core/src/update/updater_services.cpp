/*
 * Registers the updater's four host services on the shell, all driving one shared Updater. Each
 * request passes through the same steps in order: the window's grant check for its operation name,
 * reading its JSON arguments against a spec list, then running the operation as a coroutine
 * spawned on the runtime's io context. The spawn's completion handler passes the CommandResult to
 * the reply. Operations that yield nothing on success answer null.
 */
#include "update/updater_services.hpp"

#include <array>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include "commands/argument_reader.hpp"
#include "common/log.hpp"

namespace kx4800::core {
namespace {

// The one argument read by download and download_and_install: a progress channel passed as
// "onEvent".
constexpr std::array<ArgSpec, 1> kEventChannel{{{"onEvent", ArgType::channel}}};

using Operation = std::function<asio::awaitable<CommandResult>(const CommandArgs& args)>;

// Turns an updater call that yields nothing on success into a CommandResult: its error text on
// failure, else JSON null.
asio::awaitable<CommandResult> as_result(asio::awaitable<std::expected<void, std::string>> work) {
  auto done = co_await std::move(work);
  if (!done) co_return std::unexpected(std::move(done.error()));
  co_return Json(nullptr);
}

// Parameters live by value in the coroutine frame, so the spawned work keeps its own operation and
// arguments after the handler lambda has returned.
asio::awaitable<CommandResult> run_operation(Operation work, CommandArgs args) {
  co_return co_await work(args);
}

}  // namespace

void register_updater_services(DesktopShell& shell, AppHandle& app, platform::runtime::Runtime& runtime,
                               std::shared_ptr<Updater> updater, UpdaterGrantCheck granted) {
  // The service name is "host:updater." plus the operation, e.g. "host:updater.check"; `operation`
  // is copied into the handler as a std::string for the grant check.
  auto add = [&](std::string_view operation, std::span<const ArgSpec> specs, Operation work) {
    const std::string name = "host:updater." + std::string(operation);
    shell.register_host_service(
        name, [&app, &runtime, granted, name, specs, operation = std::string(operation),
               work = std::move(work)](const Json& json, CommandReply reply) {
          // The grant is checked on every request, before any argument is read. A refused call is
          // logged and answered at once, and nothing is spawned.
          if (!granted(operation)) {
            core_log()->warn("{} refused: not granted to this window", name);
            return reply(std::unexpected(name + " is not allowed for this window"));
          }
          auto args = read_arguments(name, specs, json, app);
          if (!args) return reply(std::unexpected(std::move(args.error())));
          // An exception thrown by the operation is rethrown from this completion handler;
          // otherwise the result goes to the page's reply.
          asio::co_spawn(runtime.io(), run_operation(work, std::move(*args)),
                         [reply = std::move(reply)](std::exception_ptr failure, CommandResult result) {
                           if (failure) std::rethrow_exception(failure);
                           reply(std::move(result));
                         });
        });
  };

  add("check", {}, [updater](const CommandArgs&) -> asio::awaitable<CommandResult> {
    auto offer = co_await updater->check();
    if (!offer) co_return std::unexpected(std::move(offer.error()));
    co_return std::move(*offer);
  });
  add("download", kEventChannel,
      [updater](const CommandArgs& args) { return as_result(updater->download(args.channel("onEvent"))); });
  add("install", {}, [updater](const CommandArgs&) -> asio::awaitable<CommandResult> {
    // install itself is synchronous; wrapping it in a coroutine gives all four operations the same
    // Operation shape.
    auto installed = updater->install();
    if (!installed) co_return std::unexpected(std::move(installed.error()));
    co_return Json(nullptr);
  });
  add("download_and_install", kEventChannel, [updater](const CommandArgs& args) {
    return as_result(updater->download_and_install(args.channel("onEvent")));
  });
}

}  // namespace kx4800::core
