#include <gtest/gtest.h>
#include <asio/experimental/as_tuple.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <atomic>
#include <chrono>
#include <future>
#include <set>
#include <thread>

#include "commands/command_dispatcher_factory.hpp"
#include "common/testing/fake_app_handle.hpp"

namespace kx4800::core {
namespace {

using namespace std::chrono_literals;

// One call's answer, with the thread it came from.
struct Answer {
  CommandResult result;
  std::thread::id thread;
};

class DispatcherTest : public ::testing::Test {
 protected:
  CommandContext context() { return {app, runtime, devices, uploads, instruments}; }

  // Dispatches and waits (bounded) for the answer.
  Answer call(CommandDispatcher& dispatcher, std::string_view name, const Json& args) {
    auto promise = std::make_shared<std::promise<Answer>>();
    auto answered = promise->get_future();
    bool handled = dispatcher.dispatch(name, args, [promise](CommandResult result) {
      promise->set_value({std::move(result), std::this_thread::get_id()});
    });
    EXPECT_TRUE(handled) << name;
    if (answered.wait_for(60s) != std::future_status::ready) {
      ADD_FAILURE() << name << " never answered";
      return {std::unexpected(std::string("no answer")), {}};
    }
    return answered.get();
  }

  testing::FakeAppHandle app;
  platform::runtime::Runtime runtime{2, 1};
  Kx4800DevicesState devices;
  FirmwareUploadState uploads;
  InstrumentState instruments;
};

TEST_F(DispatcherTest, NamesMatchWholeAndCaseSensitively) {
  auto dispatcher = make_command_dispatcher(context());
  for (std::string_view name : {"Get_discovered_kx4800", "get_discovered_kx4800 ", " is_expert_mode",
                                "get_discovered", "is_expert_mode\n", "", "host:dialog.message"}) {
    bool replied = false;
    EXPECT_FALSE(dispatcher->dispatch(name, Json::object(), [&](CommandResult) { replied = true; }))
        << '"' << name << '"';
    EXPECT_FALSE(replied);
  }
}

TEST_F(DispatcherTest, TableListsEachCommandOnceWithTheSixSynchronousOnes) {
  std::set<std::string_view> names, synchronous;
  for (const CommandSpec& spec : command_table()) {
    EXPECT_TRUE(names.insert(spec.name).second) << spec.name;
    if (spec.kind == CommandKind::sync) synchronous.insert(spec.name);
  }
  EXPECT_EQ(names.size(), 37u);
  EXPECT_EQ(synchronous, (std::set<std::string_view>{"get_discovered_kx4800", "read_local_ssh_pubkeys",
                                                     "is_program_installed", "is_expert_mode",
                                                     "update_check_policy", "list_serial_ports"}));
}

TEST_F(DispatcherTest, SynchronousCommandAnswersInlineOnTheCallingThread) {
  devices.devices = {{{"192.168.77.2", "fd00:77::2"}, "kx4800-a", 80}, {{"192.168.77.3"}, "kx4800-b", 8080}};
  auto dispatcher = make_command_dispatcher(context());
  std::optional<Answer> answer;
  ASSERT_TRUE(dispatcher->dispatch("get_discovered_kx4800", Json(), [&](CommandResult result) {
    answer = Answer{std::move(result), std::this_thread::get_id()};
  }));
  ASSERT_TRUE(answer.has_value()) << "no answer before dispatch returned";
  EXPECT_EQ(answer->thread, std::this_thread::get_id());
  ASSERT_TRUE(answer->result.has_value());
  EXPECT_EQ(answer->result->dump(),
            R"([{"ips":["192.168.77.2","fd00:77::2"],"hostname":"kx4800-a","port":80},)"
            R"({"ips":["192.168.77.3"],"hostname":"kx4800-b","port":8080}])");
}

TEST_F(DispatcherTest, DiscoveredListIsEmptyBeforeAnyUnitWasFound) {
  auto dispatcher = make_command_dispatcher(context());
  auto answer = call(*dispatcher, "get_discovered_kx4800", Json::object());
  ASSERT_TRUE(answer.result.has_value());
  EXPECT_EQ(*answer.result, Json::array());
}

TEST_F(DispatcherTest, BadArgumentsFailBeforeTheCommandRuns) {
  auto dispatcher = make_command_dispatcher(context());
  struct Case {
    const char* command;
    const char* args;
    const char* key;
  };
  for (const Case& c :
       {Case{"wait_for_port", R"({"host":"127.0.0.1","port":70000,"timeoutMs":0,"intervalMs":0})", "port"},
        Case{"wait_for_port", R"({"host":"127.0.0.1","port":80,"timeoutMs":1.5,"intervalMs":0})",
             "timeoutMs"},
        Case{"wait_for_port", R"({"host":"127.0.0.1","port":80,"timeoutMs":0})", "intervalMs"},
        Case{"is_program_installed", R"({"program":true})", "program"},
        Case{"is_program_installed", R"({})", "program"},
        Case{"relay_board_set", R"({"relay":1,"closed":"true"})", "closed"},
        Case{"relay_board_open", R"({"relay":256})", "relay"},
        Case{"upload_firmware", R"({"filePath":"f","url":"u","filename":"n","onProgress":3})",
             "onProgress"}}) {
    auto answer = call(*dispatcher, c.command, Json::parse(c.args));
    ASSERT_FALSE(answer.result.has_value()) << c.command << " " << c.args;
    EXPECT_NE(answer.result.error().find(std::string("\"") + c.key + "\""), std::string::npos)
        << answer.result.error();
    EXPECT_NE(answer.result.error().find(c.command), std::string::npos) << answer.result.error();
    EXPECT_EQ(answer.thread, std::this_thread::get_id()) << "argument errors answer at once";
  }
}

TEST_F(DispatcherTest, WaitForPortThroughTheTableAnswersAsATask) {
  asio::io_context io;
  asio::ip::tcp::acceptor listener(io, {asio::ip::make_address("127.0.0.1"), 0});
  auto dispatcher = make_command_dispatcher(context());
  Json args = {{"host", "127.0.0.1"},
               {"port", listener.local_endpoint().port()},
               {"timeoutMs", 20000},
               {"intervalMs", 2000}};
  auto answer = call(*dispatcher, "wait_for_port", args);
  ASSERT_TRUE(answer.result.has_value()) << answer.result.error();
  EXPECT_EQ(*answer.result, Json(true));
  EXPECT_NE(answer.thread, std::this_thread::get_id());
}

// Handlers of a test table that observe how they were run.
std::atomic<int> handler_runs{0};
std::atomic<int> arrived{0};
constexpr int kConcurrentCalls = 12;

CommandResult count_sync(CommandContext&, const CommandArgs&) {
  ++handler_runs;
  return Json();
}

// Answers only once every call of the batch is running at the same time.
asio::awaitable<CommandResult> meet_the_others(CommandContext&, const CommandArgs& args) {
  ++handler_runs;
  ++arrived;
  asio::steady_timer poll(co_await asio::this_coro::executor);
  auto give_up = std::chrono::steady_clock::now() + 60s;
  while (arrived.load() < kConcurrentCalls) {
    if (std::chrono::steady_clock::now() > give_up)
      co_return std::unexpected(std::string("ran one at a time"));
    poll.expires_after(1ms);
    co_await poll.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
  }
  co_return Json(args.uint8("n"));
}

CommandResult throw_sync(CommandContext&, const CommandArgs&) { throw std::runtime_error("boom"); }

const std::vector<CommandSpec>& test_table() {
  static const std::vector<CommandSpec> table{
      {"count", CommandKind::sync, {{"flag", ArgType::boolean}}, count_sync},
      {"meet", CommandKind::async, {{"n", ArgType::uint8}}, meet_the_others},
      {"throws", CommandKind::sync, {}, throw_sync},
  };
  return table;
}

TEST_F(DispatcherTest, IllTypedArgumentsNeverReachTheHandler) {
  handler_runs = 0;
  auto dispatcher = make_command_dispatcher(context(), test_table());
  EXPECT_FALSE(call(*dispatcher, "count", Json{{"flag", "yes"}}).result.has_value());
  EXPECT_FALSE(call(*dispatcher, "meet", Json{{"n", -1}}).result.has_value());
  EXPECT_EQ(handler_runs.load(), 0);
  EXPECT_TRUE(call(*dispatcher, "count", Json{{"flag", false}}).result.has_value());
  EXPECT_EQ(handler_runs.load(), 1);
}

TEST_F(DispatcherTest, AsynchronousCallsRunAtTheSameTimeOnTheRuntime) {
  arrived = 0;
  auto dispatcher = make_command_dispatcher(context(), test_table());
  std::vector<std::future<Answer>> answers;
  for (int n = 0; n < kConcurrentCalls; ++n) {
    auto promise = std::make_shared<std::promise<Answer>>();
    answers.push_back(promise->get_future());
    ASSERT_TRUE(dispatcher->dispatch("meet", Json{{"n", n}}, [promise](CommandResult result) {
      promise->set_value({std::move(result), std::this_thread::get_id()});
    }));
  }
  for (int n = 0; n < kConcurrentCalls; ++n) {
    ASSERT_EQ(answers[n].wait_for(90s), std::future_status::ready);
    Answer answer = answers[n].get();
    ASSERT_TRUE(answer.result.has_value()) << answer.result.error();
    EXPECT_EQ(*answer.result, Json(n));
    EXPECT_NE(answer.thread, std::this_thread::get_id());
  }
}

TEST_F(DispatcherTest, AnExceptionInsideACommandEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto dispatcher = make_command_dispatcher(context(), test_table());
  EXPECT_DEATH(dispatcher->dispatch("throws", Json(), [](CommandResult) {}),
               "command throws failed unexpectedly: boom");
}

}  // namespace
}  // namespace kx4800::core
