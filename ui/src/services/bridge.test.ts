import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  choosePath,
  dialogFilters,
  emit,
  listen,
  platformName,
  readClipboardText,
  request,
  revealLabel,
  search,
  windowLabel,
  withinTimeout,
} from "./bridge";
import { LocalizedError } from "./errors";

type Call = { via: string; name: string; args: unknown };

function installNative(answer: (call: Call) => Promise<unknown>) {
  const calls: Call[] = [];
  const channels = new Map<number, (message: unknown) => void>();
  const native = {
    label: "window-7",
    invoke: (name: string, args: unknown) => {
      const call = { via: "invoke", name, args };
      calls.push(call);
      return answer(call);
    },
    invokeBody: (name: string, body: string) => answer({ via: "body", name, args: body }),
    shell: (name: string, args: unknown) => {
      const call = { via: "shell", name, args };
      calls.push(call);
      return answer(call);
    },
    channel: (onMessage: (message: unknown) => void) => {
      const id = channels.size + 1;
      channels.set(id, onMessage);
      return { id, close: () => channels.delete(id) };
    },
    listen: vi.fn(() => () => {}),
  };
  (globalThis as Record<string, unknown>).__KAVELU__ = native;
  return { calls, channels, native };
}

afterEach(() => {
  delete (globalThis as Record<string, unknown>).__KAVELU__;
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("request", () => {
  it("outside the desktop program rejects with ui.desktopRequired and calls nothing", async () => {
    const failure = await request({ type: "ready" }).catch((error: unknown) => error);
    expect(failure).toBeInstanceOf(LocalizedError);
    expect((failure as LocalizedError).key).toBe("ui.desktopRequired");
    expect(windowLabel()).toBe("main");
  });

  it("hands the request over unchanged and passes the reply and rejection through", async () => {
    const engineError = { code: "OtherWindow", message: "main" };
    const { calls } = installNative(async (call) => {
      const req = (call.args as { request: { type: string } }).request;
      if (req.type === "ready") return { readyMs: 12.5 };
      throw req.type === "save" ? engineError : "invalid args `request` for command `request`: missing field `type`";
    });
    await expect(request({ type: "ready", extra: 1 })).resolves.toEqual({ readyMs: 12.5 });
    expect(calls[0]).toEqual({ via: "invoke", name: "request", args: { request: { type: "ready", extra: 1 } } });
    await expect(request({ type: "save", id: "d" })).rejects.toBe(engineError);
    await expect(request({ type: "x" })).rejects.toBe("invalid args `request` for command `request`: missing field `type`");
    expect(windowLabel()).toBe("window-7");
  });
});

describe("search", () => {
  it("delivers channel events in order and closes the channel when done", async () => {
    let release!: () => void;
    const { channels } = installNative((call) => {
      const { channel } = call.args as { channel: number };
      channels.get(channel)!({ type: "batch", n: 1 });
      channels.get(channel)!({ type: "done" });
      return new Promise((done) => (release = () => done(null)));
    });
    const events: unknown[] = [];
    const running = search("s1", { pattern: "a", regex: false, caseSensitive: false, wholeWord: false }, (e) => events.push(e));
    await Promise.resolve();
    release();
    await running;
    expect(events).toEqual([{ type: "batch", n: 1 }, { type: "done" }]);
    expect(channels.size).toBe(0);
  });
});

describe("choosePath", () => {
  it("offers the filters for each kind of dialog", () => {
    expect(dialogFilters({ save: true, kind: "text", suggested: "/a.log" })).toEqual([]);
    expect(dialogFilters({ save: true, suggested: "/a/notes.TXT" })[0].extensions).toEqual(["txt", "md", "markdown"]);
    expect(dialogFilters({ save: true, suggested: "/a/notes.md" })[0].extensions).toEqual(["md", "markdown", "txt"]);
    expect(dialogFilters({ directory: true })).toEqual([]);
    const open = dialogFilters({}, (key) => `«${key}»`);
    expect(open.map((f) => f.name)).toEqual(["Markdown", "«ui.textFiles»", "«ui.allFiles»"]);
    expect(open[0].extensions).toEqual(["md", "markdown", "mdown", "mkd"]);
    expect(open[1].extensions).toHaveLength(38);
    expect(open[2].extensions).toEqual([]);
  });

  it("gives the path, or null when cancelled", async () => {
    let chosen: unknown = "/home/w/a.md";
    const { calls } = installNative(async () => chosen);
    await expect(choosePath({ save: true, suggested: "/home/w/a.md" })).resolves.toBe("/home/w/a.md");
    expect(calls[0].name).toBe("dialog.save");
    chosen = null;
    await expect(choosePath({ directory: true })).resolves.toBeNull();
    expect(calls[1].name).toBe("dialog.open");
  });
});

describe("clipboard", () => {
  it("gives up a read after 3000 ms and ignores its late answer", async () => {
    vi.useFakeTimers();
    let answer!: (text: string) => void;
    installNative(() => new Promise((done) => (answer = done as (text: string) => void)));
    const reading = readClipboardText().catch((error: unknown) => error);
    await vi.advanceTimersByTimeAsync(3000);
    const failure = await reading;
    expect((failure as LocalizedError).key).toBe("ui.clipboardUnavailable");
    answer("late");
    await expect(withinTimeout(Promise.resolve("fast"))).resolves.toBe("fast");
  });
});

describe("events", () => {
  it("listens and emits through the shell", async () => {
    const { calls, native } = installNative(async () => null);
    const handler = () => {};
    listen("kavelu:quit", handler);
    expect(native.listen).toHaveBeenCalledWith("kavelu:quit", handler);
    await emit("kavelu:settings", { sender: "s" });
    expect(calls[0]).toEqual({ via: "shell", name: "event.emit", args: { event: "kavelu:settings", payload: { sender: "s" } } });
  });
});

describe("platformName", () => {
  const cases: [string, string, string][] = [
    ["MacIntel", "", "mac"],
    ["iPhone", "", "mac"],
    ["Win32", "", "windows"],
    ["Linux x86_64", "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15", "other"],
    ["", "Mozilla/5.0 (Windows NT 10.0; Win64; x64)", "windows"],
    ["", "Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)", "mac"],
  ];
  beforeEach(() => vi.restoreAllMocks());
  it.each(cases)("platform %j with agent %j is %s", (platform, agent, expected) => {
    vi.spyOn(navigator, "platform", "get").mockReturnValue(platform);
    vi.spyOn(navigator, "userAgent", "get").mockReturnValue(agent);
    expect(platformName()).toBe(expected);
    expect(revealLabel()).toBe(
      expected === "mac" ? "ui.revealFinder" : expected === "windows" ? "ui.revealExplorer" : "ui.revealFolder",
    );
  });
});
