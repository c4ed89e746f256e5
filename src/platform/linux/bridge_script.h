/*
 * Builds the page's side of the command bridge as JavaScript source, with the token and label
 * spliced into a fixed text. Every call goes out through `post`, which numbers it, remembers its
 * promise and sends one JSON string to the web view's message handler. The result comes back
 * separately, when the shell runs `_reply` with the page name and call number; events and channel
 * messages arrive likewise through `_event` and `_channel`. The script does nothing when the
 * handler is missing or the object already exists.
 */
#pragma once

#include <string>

namespace kavelu::platform::linux_shell {

/// The script injected at document start into the top frame of the program's own
/// pages (never into frames or other origins). It keeps the per-view token in a
/// closure, so only code of that page can call commands, and exposes one frozen
/// object, `window.__KAVELU__`, that the front end's bridge builds on.
inline std::string bridge_script(const std::string& token_json, const std::string& label_json)
{
    // Both arguments are pasted in as JavaScript literals, so they must already be JSON-encoded,
    // quotes included. A call leaves `pending` at its first settlement, so a later reply with the
    // same number is ignored. A reply holding an "err" key rejects whatever its value, even null;
    // otherwise "ok" resolves, and text that does not parse rejects. Close listeners form a set:
    // adding the first sends true and removing the last sends false, while those between send
    // nothing. `_event` walks a copy, so a listener may remove itself while running, and one that
    // throws does not stop the rest.
    return R"JS((() => {
  "use strict";
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.kavelu;
  if (!handler || window.__KAVELU__) return;
  const token = )JS" + token_json + R"JS(;
  const label = )JS" + label_json + R"JS(;
  const listeners = new Map();
  const channels = new Map();
  let nextChannel = 1;
  // This page's own name: the shell answers each call by this name and the call's
  // number, so a page loaded since in the same view never takes an earlier page's answer.
  const page = Array.from(crypto.getRandomValues(new Uint8Array(16)), (b) => b.toString(16).padStart(2, "0")).join("");
  const pending = new Map();
  let nextCall = 1;
  const post = (message) => new Promise((resolve, reject) => {
    const call = nextCall++;
    pending.set(call, { resolve, reject });
    // The message itself is answered with nothing, or refused: a refusal settles the call.
    handler.postMessage(JSON.stringify(Object.assign({ token, page, call }, message))).then(undefined, (error) => {
      if (pending.delete(call)) reject(error && typeof error.message === "string" ? error.message : error);
    });
  });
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
    _reply: (to, call, text) => {
      const entry = to === page && pending.get(call);
      if (!entry) return;
      pending.delete(call);
      let answer;
      try { answer = JSON.parse(text); } catch (e) { return entry.reject(String(e)); }
      if (Object.prototype.hasOwnProperty.call(answer, "err")) entry.reject(answer.err);
      else entry.resolve(answer.ok);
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
