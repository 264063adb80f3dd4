#pragma once
// One page call's pending answer. Answered once (later answers are dropped);
// a reply dropped without an answer rejects the page's Promise instead of
// leaving it pending forever. The answer is delivered on the main thread.
#include <webkit2/webkit2.h>

#include <atomic>
#include <memory>

#include "common/command_dispatcher.hpp"
#include "main_thread.hpp"

namespace kx4800::platform::shell {

class BridgeReply {
 public:
  BridgeReply(WebKitScriptMessageReply* reply, JSCContext* context, MainThreadQueue& main_thread);
  ~BridgeReply();
  BridgeReply(const BridgeReply&) = delete;
  BridgeReply& operator=(const BridgeReply&) = delete;

  void answer(core::CommandResult result);

  // A CommandReply that answers through `reply`.
  static core::CommandReply callback(std::shared_ptr<BridgeReply> reply);

 private:
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
  MainThreadQueue& main_thread_;
  std::atomic<bool> answered_{false};
};

}  // namespace kx4800::platform::shell
