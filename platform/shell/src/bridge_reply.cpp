/*
 * Delivers a command's answer back to the page through WebKit, on the main thread. Each
 * BridgeReply holds its own references to the WebKit reply and the JavaScript context, and posted
 * work hands them to deliver. deliver releases them after one answer. The answered_ flag, flipped
 * atomically, lets exactly one of answer() or the destructor post a delivery, so each pair of
 * references is released once.
 */
#include "bridge_reply.hpp"

#include "shell_log.hpp"

namespace kx4800::platform::shell {

namespace {

// Runs on the main thread and consumes the two references taken in the constructor.
void deliver(WebKitScriptMessageReply* reply, JSCContext* context, const core::CommandResult& result) {
  if (result) {
    // As text, parsed by the page shim: WebKit does not keep the key order of a value.
    const std::string json = result->dump(-1, ' ', false, core::Json::error_handler_t::replace);
    JSCValue* value = jsc_value_new_string(context, json.c_str());
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
  } else {
    webkit_script_message_reply_return_error_message(reply, result.error().c_str());
  }
  // Releases the references taken by the BridgeReply constructor.
  webkit_script_message_reply_unref(reply);
  g_object_unref(context);
}

}  // namespace

BridgeReply::BridgeReply(WebKitScriptMessageReply* reply, JSCContext* context, MainThreadQueue& main_thread)
    : reply_(webkit_script_message_reply_ref(reply)),
      context_(static_cast<JSCContext*>(g_object_ref(context))),
      main_thread_(main_thread) {}

BridgeReply::~BridgeReply() {
  // The destructor may run on any thread that dropped the last owner, so the rejection is posted
  // rather than delivered here.
  if (!answered_.exchange(true)) {
    shell_log()->error("a command ended without answering");
    // Copies the raw pointers. Their references now belong to the posted task.
    main_thread_.post([reply = reply_, context = context_] {
      deliver(reply, context, std::unexpected("The command ended without an answer"));
    });
  }
}

void BridgeReply::answer(core::CommandResult result) {
  // Whichever caller flips the flag first wins. Later results are logged and discarded.
  if (answered_.exchange(true)) {
    shell_log()->warn("a second answer to one call was dropped");
    return;
  }
  main_thread_.post(
      [reply = reply_, context = context_, result = std::move(result)] { deliver(reply, context, result); });
}

// The callback shares ownership of the reply. Destroying the last copy without calling it ends in
// the destructor's rejection.
core::CommandReply BridgeReply::callback(std::shared_ptr<BridgeReply> reply) {
  return [reply = std::move(reply)](core::CommandResult result) { reply->answer(std::move(result)); };
}

}  // namespace kx4800::platform::shell
