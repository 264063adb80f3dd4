/*
 * Builds the JavaScript that gives a page its bridge object, and the scripts that push events and
 * channel messages into it. The shim, with its key filled in, defines a frozen
 * window.__KX4800_IPC__. Its invoke sends a JSON call through the ipc message handler, while
 * listen and createChannel register callbacks that the hidden __deliver method calls when a
 * delivery script runs.
 */
#include "page_shim.hpp"

namespace kx4800::platform::shell {

namespace {

// The shim does nothing when the bridge already exists or the ipc handler is missing, so running
// it twice changes nothing; each callback runs inside safely, so one that throws does not stop the
// others.
constexpr std::string_view kShim = R"js((() => {
  "use strict";
  if (window.__KX4800_IPC__) return;
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.ipc;
  if (!handler) return;
  const post = handler.postMessage.bind(handler);
  const key = "@KEY@";
  const listeners = new Map();
  const channels = new Map();
  let nextCall = 1;
  let nextChannel = 1;

  const safely = (fn, value) => {
    try {
      fn(value);
    } catch (error) {
      console.error("KX4800 bridge handler failed:", error);
    }
  };

  const ipc = {
    invoke(cmd, args) {
      let text;
      try {
        text = JSON.stringify({ id: nextCall++, cmd, args: args === undefined ? {} : args, key });
      } catch (error) {
        return Promise.reject(error);
      }
      // The answer comes as JSON text: a value handed over as such would lose its key order.
      return post(text).then((answer) => JSON.parse(answer));
    },
    listen(event, onEvent) {
      let set = listeners.get(event);
      if (!set) listeners.set(event, (set = new Set()));
      const entry = (payload) => onEvent(payload);
      set.add(entry);
      return () => {
        set.delete(entry);
      };
    },
    createChannel(onMessage) {
      const id = nextChannel++;
      channels.set(id, onMessage);
      return { id, close: () => channels.delete(id) };
    },
  };
  Object.defineProperty(ipc, "__deliver", {
    value(kind, target, payload) {
      if (kind === "event") {
        for (const entry of [...(listeners.get(target) || [])]) safely(entry, payload);
      } else if (kind === "channel") {
        const onMessage = channels.get(target);
        if (onMessage) safely(onMessage, payload);
      }
    },
  });
  Object.defineProperty(window, "__KX4800_IPC__", { value: Object.freeze(ipc), enumerable: true });
})();
)js";

}  // namespace

std::string page_shim_source(std::string_view key) {
  std::string source(kShim);
  const auto at = source.find("@KEY@");
  // The key is pasted as is into a JavaScript string literal, so it must hold no double quote or
  // backslash.
  source.replace(at, 5, key);
  return source;
}

std::string delivery_script(std::string_view kind, const std::string& target_json,
                            const std::string& payload_json) {
  // target_json and payload_json are pasted in as script text, so they must already be valid JSON;
  // the guard makes the script do nothing on a page that has no shim.
  std::string script = "window.__KX4800_IPC__&&window.__KX4800_IPC__.__deliver(\"";
  script += kind;
  script += "\",";
  script += target_json;
  script += ",";
  script += payload_json;
  script += ");";
  return script;
}

}  // namespace kx4800::platform::shell
