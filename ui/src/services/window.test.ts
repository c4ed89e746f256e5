import { afterEach, describe, expect, it, vi } from "vitest";
import { CloseRequestedEvent, QuitEvent, closeNativeWindow, geometry, onWindowClose } from "./window";
import { popupContextMenu } from "./nativeMenu";

type Call = { via: string; name: string; args: unknown };

// A desktop bridge whose events the test sends itself.
function installNative(answer: (call: Call) => unknown = () => null) {
  const calls: Call[] = [];
  const listeners = new Map<string, Set<(payload: unknown) => void>>();
  const record = (via: string) => (name: string, args: unknown) => {
    const call = { via, name, args };
    calls.push(call);
    return Promise.resolve(answer(call));
  };
  (globalThis as Record<string, unknown>).__KAVELU__ = {
    label: "window-1",
    invoke: record("invoke"),
    invokeBody: record("body"),
    shell: record("shell"),
    channel: () => ({ id: 1, close() {} }),
    listen: (event: string, handler: (payload: unknown) => void) => {
      const set = listeners.get(event) ?? new Set();
      listeners.set(event, set);
      set.add(handler);
      return () => set.delete(handler);
    },
  };
  const send = (event: string) => listeners.get(event)?.forEach((handler) => handler(null));
  const listening = (event: string) => listeners.get(event)?.size ?? 0;
  return { calls, send, listening };
}

afterEach(() => {
  delete (globalThis as Record<string, unknown>).__KAVELU__;
});

describe("window closing", () => {
  it("takes over the close button and the quit event, one run at a time", async () => {
    const native = installNative();
    let finish: () => void = () => {};
    const close = vi.fn((_quitting: boolean) => new Promise<void>((done) => (finish = done)));
    const stop = await onWindowClose(close);

    native.send(CloseRequestedEvent);
    native.send(QuitEvent);
    expect(close.mock.calls).toEqual([[false]]);
    finish();
    await new Promise((done) => setTimeout(done, 0));
    native.send(QuitEvent);
    expect(close.mock.calls).toEqual([[false], [true]]);

    stop();
    expect(native.listening(CloseRequestedEvent) + native.listening(QuitEvent)).toBe(0);
  });

  it("clears the busy mark after a failed run", async () => {
    const native = installNative();
    const close = vi.fn(async () => Promise.reject(new Error("save failed")));
    await onWindowClose(close);
    native.send(CloseRequestedEvent);
    await new Promise((done) => setTimeout(done, 0));
    native.send(CloseRequestedEvent);
    expect(close).toHaveBeenCalledTimes(2);
  });

  it("closes through the engine's command with the quitting flag", async () => {
    const native = installNative();
    await closeNativeWindow(true);
    expect(native.calls).toEqual([{ via: "invoke", name: "close_window", args: { quitting: true } }]);
  });

  it("does nothing outside the desktop program", async () => {
    const stop = await onWindowClose(() => {});
    expect(() => stop()).not.toThrow();
    expect(await geometry()).toMatchObject({ id: "main", x: null, y: null });
  });
});

describe("the desktop's context menu", () => {
  it("sends the whole menu in one call and runs the chosen row after it", async () => {
    const native = installNative((call) => (call.name === "menu.popup" ? "context.b" : null));
    const ran: string[] = [];
    await popupContextMenu([[{ id: "a", label: "A", run: () => ran.push("a") }], [{ id: "b", label: "B", run: () => ran.push("b") }]]);
    expect(native.calls).toHaveLength(1);
    expect(native.calls[0]).toMatchObject({ via: "shell", name: "menu.popup", args: { id: "context" } });
    expect(ran).toEqual([]);
    await new Promise((done) => setTimeout(done, 0));
    expect(ran).toEqual(["b"]);
  });
});
