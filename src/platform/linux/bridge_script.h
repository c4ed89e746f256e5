#pragma once

#include <string>

namespace kavelu::platform::linux_shell {

/// The script injected at document start into the top frame of the program's own
/// pages (never into frames or other origins). It keeps the per-view token in a
/// closure, so only code of that page can call commands, and exposes one frozen
/// object, `window.__KAVELU__`, that the front end's bridge builds on.
inline std::string bridge_script(const std::string& token_json, const std::string& label_json)
{
    return R"JS((() => {
  "use strict";
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.kavelu;
  if (!handler || window.__KAVELU__) return;
  const token = )JS" + token_json + R"JS(;
  const label = )JS" + label_json + R"JS(;
  const listeners = new Map();
  const channels = new Map();
  let nextChannel = 1;
  // The replies received since the last message: the shell keeps each reply's value
  // until the page has named it here.
  let received = [];
  const post = (message) => {
    const ack = received;
    received = [];
    return handler.postMessage(JSON.stringify(Object.assign({ token, ack }, message))).then((text) => {
      const answer = JSON.parse(text);
      if (typeof answer.reply === "number") received.push(answer.reply);
      if (Object.prototype.hasOwnProperty.call(answer, "err")) throw answer.err;
      return answer.ok;
    }, (error) => {
      received.push(...ack);
      throw error;
    });
  };
  const closeRequested = "kavelu:close-requested";
  const answerClose = (answer) =>
    post({ kind: "shell", fn: "window.answer_close", args: JSON.stringify({ answer }) }).catch(() => {});
  const api = {
    label,
    invoke: (command, args) => post({ kind: "invoke", command: String(command), args: JSON.stringify(args ?? {}) }),
    invokeBody: (command, body) => post({ kind: "invoke", command: String(command), args: "{}", body: String(body) }),
    shell: (fn, args) => post({ kind: "shell", fn: String(fn), args: JSON.stringify(args ?? {}) }),
    channel: (onMessage) => {
      const id = nextChannel++;
      channels.set(id, onMessage);
      return { id, close: () => channels.delete(id) };
    },
    // While the page listens for close requests, it answers them itself (its closing
    // questions); without a listener the shell closes the window through the engine.
    listen: (event, handlerFn) => {
      let set = listeners.get(event);
      if (!set) listeners.set(event, (set = new Set()));
      set.add(handlerFn);
      if (event === closeRequested && set.size === 1) answerClose(true);
      return () => {
        if (set.delete(handlerFn) && event === closeRequested && set.size === 0) answerClose(false);
      };
    },
    _event: (event, payload) => {
      const set = listeners.get(event);
      if (set) for (const fn of [...set]) { try { fn(payload); } catch (e) { console.error(e); } }
    },
    _channel: (id, message) => {
      const fn = channels.get(id);
      if (fn) { try { fn(message); } catch (e) { console.error(e); } }
    },
  };
  Object.defineProperty(window, "__KAVELU__", { value: Object.freeze(api), enumerable: false, configurable: false, writable: false });
})();)JS";
}

}
