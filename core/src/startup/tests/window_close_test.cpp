/*
 * Tests make_window_event_hook with a fake shell that records each save_window_state call and
 * returns a chosen result. A helper swaps the default logger for one that writes into a string.
 * Only close_requested may save state and cancel the discovery token. A repeated request saves
 * again, but the cancel callback runs only once. A failed save is logged at error level and the
 * close still goes on.
 */
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include <sstream>

#include "startup/logging.hpp"
#include "startup/window_close.hpp"

namespace kx4800::core {
namespace {

using platform::runtime::CancellationToken;

class FakeShell final : public DesktopShell {
 public:
  std::vector<WindowStateFlags> saves;
  // Default-constructed, so saves succeed unless a test sets an error.
  std::expected<void, std::string> save_result;

  void register_host_service(std::string, HostServiceHandler) override {}
  void enable_window_state(WindowStateFlags) override {}
  void set_dispatcher(std::shared_ptr<CommandDispatcher>) override {}
  void on_startup(StartupHook) override {}
  void on_window_event(WindowEventHook) override {}
  std::expected<void, std::string> save_window_state(WindowStateFlags flags) override {
    saves.push_back(flags);
    return save_result;
  }
  std::expected<void, std::string> restore_window_state(std::string_view, WindowStateFlags) override {
    return {};
  }
  std::string window_state_file_name() const override { return "window-state.json"; }
  std::expected<void, std::string> run(const AppConfig&) override { return {}; }
};

// Routes the default logger into a string for one test.
class CapturedLog {
 public:
  // Keeps the previous default logger so the destructor can restore it, since the default logger
  // is shared by the whole process.
  explicit CapturedLog(spdlog::level::level_enum level) : previous_(spdlog::default_logger()) {
    auto logger = std::make_shared<spdlog::logger>(kCoreLogTarget,
                                                   std::make_shared<spdlog::sinks::ostream_sink_st>(out_));
    logger->set_formatter(make_log_formatter());
    logger->set_level(level);
    spdlog::set_default_logger(logger);
  }
  ~CapturedLog() { spdlog::set_default_logger(previous_); }
  std::string text() const { return out_.str(); }

 private:
  // The captured logger's sink writes to this stream, and the destructor puts the previous logger
  // back before the members are destroyed.
  std::ostringstream out_;
  std::shared_ptr<spdlog::logger> previous_;
};

TEST(WindowClose, EveryCloseRequestSavesAllSixFlagsAndCancelsDiscoveryOnce) {
  FakeShell shell;
  CancellationToken token;
  int cancellations = 0;
  // Counts how often cancellation fires, to show that the second close request does not cancel
  // again.
  token.on_cancel([&] { ++cancellations; });
  const auto hook = make_window_event_hook(shell, token);

  for (auto event : {WindowEvent::resized, WindowEvent::moved, WindowEvent::focused, WindowEvent::unfocused,
                     WindowEvent::other, WindowEvent::destroyed}) {
    hook(event);
  }
  EXPECT_TRUE(shell.saves.empty());
  EXPECT_FALSE(token.is_cancelled());

  hook(WindowEvent::close_requested);
  hook(WindowEvent::close_requested);
  EXPECT_EQ(shell.saves, (std::vector{WindowStateFlags::all, WindowStateFlags::all}));
  EXPECT_EQ(static_cast<int>(WindowStateFlags::all), 63);
  EXPECT_TRUE(token.is_cancelled());
  EXPECT_EQ(cancellations, 1);
}

TEST(WindowClose, FailedSaveIsLoggedAndClosingGoesOn) {
  // At err the failure line must appear; with the level off nothing at all is written, which shows
  // the message goes through the default logger and not straight to a stream.
  const std::pair<spdlog::level::level_enum, bool> cases[] = {{spdlog::level::err, true},
                                                              {spdlog::level::off, false}};
  for (const auto& [level, logged] : cases) {
    CapturedLog log(level);
    FakeShell shell;
    shell.save_result = std::unexpected("disk full");
    CancellationToken token;
    // The hook is called once on a temporary, and cancellation must still happen although the save
    // failed.
    make_window_event_hook(shell, token)(WindowEvent::close_requested);

    EXPECT_TRUE(token.is_cancelled());
    if (logged) {
      EXPECT_NE(log.text().find(" ERROR [kx4800_interface_lib] Failed to save window state: disk full\n"),
                std::string::npos)
          << log.text();
    } else {
      EXPECT_EQ(log.text(), "");
    }
  }
}

}  // namespace
}  // namespace kx4800::core
