/*
 * Checks the window-state host services added by register_window_state_services, using a FakeShell
 * that stores each handler by name and records restore and save requests. The tests call the
 * handlers directly and check the defaults (label main, all flags) and the range check on flags.
 * They also check that a failing shell comes back as a prefixed error.
 */
#include <gtest/gtest.h>

#include <map>
#include <optional>

#include "host_services/host_services_parts.hpp"

namespace kx4800::platform::shell {
namespace {

using core::Json;
using core::WindowStateFlags;

// Keeps the registered services and records what they ask of the shell.
class FakeShell final : public core::DesktopShell {
 public:
  // Filled by register_host_service; call looks handlers up here by name.
  std::map<std::string, core::HostServiceHandler> services;
  std::vector<std::pair<std::string, WindowStateFlags>> restores;
  std::vector<WindowStateFlags> saves;
  // Returned by both save and restore; a default-built value means success.
  std::expected<void, std::string> result;

  void register_host_service(std::string name, core::HostServiceHandler handler) override {
    services.emplace(std::move(name), std::move(handler));
  }
  void enable_window_state(WindowStateFlags) override {}
  void set_dispatcher(std::shared_ptr<core::CommandDispatcher>) override {}
  void on_startup(core::StartupHook) override {}
  void on_window_event(core::WindowEventHook) override {}
  std::expected<void, std::string> save_window_state(WindowStateFlags flags) override {
    saves.push_back(flags);
    return result;
  }
  std::expected<void, std::string> restore_window_state(std::string_view label,
                                                        WindowStateFlags flags) override {
    restores.emplace_back(label, flags);
    return result;
  }
  std::string window_state_file_name() const override { return "state-file.json"; }
  std::expected<void, std::string> run(const core::AppConfig&) override { return {}; }

  // Runs a handler with a callback that stores the answer. A handler that does not answer before
  // returning fails the test, and the call gets an error.
  core::CommandResult call(const std::string& name, const Json& args) {
    std::optional<core::CommandResult> answer;
    services.at(name)(args, [&](core::CommandResult result) { answer = std::move(result); });
    EXPECT_TRUE(answer.has_value()) << name << " did not answer";
    return answer.value_or(std::unexpected("no answer"));
  }
};

class WindowStateService : public ::testing::Test {
 protected:
  void SetUp() override { register_window_state_services(shell); }
  FakeShell shell;
};

TEST_F(WindowStateService, NamesTheStateFile) {
  EXPECT_EQ(shell.call("host:window_state.filename", Json::object()), Json("state-file.json"));
}

TEST_F(WindowStateService, RestoreAndSavePassTheWindowAndFlags) {
  // An empty argument object restores window main with every flag, and success answers null.
  EXPECT_EQ(shell.call("host:window_state.restore", Json::object()), Json());
  EXPECT_EQ(shell.call("host:window_state.restore", {{"label", "main"}, {"flags", 3}}), Json());
  EXPECT_EQ(shell.call("host:window_state.save", Json::object()), Json());
  EXPECT_EQ(shell.call("host:window_state.save", {{"flags", 0}}), Json());
  using Restore = std::pair<std::string, WindowStateFlags>;
  EXPECT_EQ(shell.restores, (std::vector<Restore>{{"main", WindowStateFlags::all},
                                                  {"main", static_cast<WindowStateFlags>(3)}}));
  EXPECT_EQ(shell.saves,
            (std::vector<WindowStateFlags>{WindowStateFlags::all, static_cast<WindowStateFlags>(0)}));
}

TEST_F(WindowStateService, BadArgumentsNeverReachTheShell) {
  for (const char* service : {"host:window_state.restore", "host:window_state.save"}) {
    // flags must be an integer from 0 to 63. The value 64, a negative, a fraction, a string, a
    // boolean and an explicit null are all refused, although a missing flags key defaults to all.
    for (const Json& flags : {Json(64), Json(-1), Json(1.5), Json("1"), Json(true), Json()}) {
      SCOPED_TRACE(std::string(service) + " " + flags.dump());
      const auto answer = shell.call(service, {{"flags", flags}});
      ASSERT_FALSE(answer.has_value());
      EXPECT_NE(answer.error().find("argument \"flags\" must be an integer from 0 to 63"), std::string::npos);
    }
  }
  const auto answer = shell.call("host:window_state.restore", {{"label", 5}});
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error(), "host:window_state.restore: argument \"label\" must be a string");
  // None of the refused calls reached the shell.
  EXPECT_TRUE(shell.restores.empty());
  EXPECT_TRUE(shell.saves.empty());
}

TEST_F(WindowStateService, AShellFailureIsTheAnswer) {
  // The shell's own text is passed on after a prefix that names the action that failed.
  shell.result = std::unexpected("there is no window other");
  EXPECT_EQ(
      shell.call("host:window_state.restore", {{"label", "other"}}),
      core::CommandResult(std::unexpected("Restoring the window state failed: there is no window other")));
  shell.result = std::unexpected("cannot write x");
  EXPECT_EQ(shell.call("host:window_state.save", Json::object()),
            core::CommandResult(std::unexpected("Saving the window state failed: cannot write x")));
}

}  // namespace
}  // namespace kx4800::platform::shell
