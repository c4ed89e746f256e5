import { describe, expect, it } from "vitest";
import type { Request } from "../bridge";
import { AI_SETTINGS_DEFAULTS, AiSettingsStore } from "./settings";
import { sendsKeyInClear } from "./address";

/**
 * A fake engine that keeps the settings as the real one does: `configureAi`
 * stores the config (a key with a tab is refused), answers are released one
 * at a time by the test, so the order of requests and their contents show.
 */
function fakeEngine() {
  const stored: Record<string, unknown> = { ...AI_SETTINGS_DEFAULTS, hasKey: {} };
  const sent: Request[] = [];
  const waiting: { type: string; go: () => void }[] = [];
  let held = false;
  const send = async <T,>(req: Request): Promise<T> => {
    sent.push(structuredClone(req));
    // A read answers what was stored when it arrived, however late its answer comes back.
    const seen = structuredClone(stored);
    if (held) await new Promise<void>((go) => waiting.push({ type: req.type, go }));
    switch (req.type) {
      case "aiSettings":
        return seen as T;
      case "configureAi": {
        const key = req.key as string | null;
        if (typeof key === "string" && key.includes("\t")) throw { code: "Localized", message: { key: "backend.invalid", labels: { subject: "ui.apiKey" } } };
        Object.assign(stored, req.config);
        const config = req.config as { provider: string };
        if (typeof key === "string") stored.hasKey = key ? { ...(stored.hasKey as object), [config.provider]: true } : {};
        return structuredClone(stored) as T;
      }
      case "configureAiActions":
        stored.actions = req.actions;
        return structuredClone(stored) as T;
      case "aiTestKey":
        return { ok: true } as T;
      default:
        throw new Error(`unexpected ${req.type}`);
    }
  };
  return {
    sent,
    stored,
    store: new AiSettingsStore(send),
    hold: () => (held = true),
    /** Lets the first answer held of that kind go back. */
    releaseOne: async (type: string) => {
      for (let i = 0; i < 20; i++) await Promise.resolve();
      const at = waiting.findIndex((w) => w.type === type);
      if (at >= 0) waiting.splice(at, 1)[0]!.go();
      for (let i = 0; i < 20; i++) await Promise.resolve();
    },
    release: async () => {
      for (let i = 0; i < 20; i++) await Promise.resolve();
      held = false;
      for (const { go } of waiting.splice(0)) go();
      for (let i = 0; i < 20; i++) await Promise.resolve();
    },
  };
}

/** An engine whose window has read the settings once, as after start-up. */
async function answered(engine: ReturnType<typeof fakeEngine>) {
  await engine.store.refresh();
  engine.sent.length = 0;
  return engine;
}

describe("the AI settings queue", () => {
  it("saves a field left before a test that is pressed at once, and the test sees it", async () => {
    const engine = await answered(fakeEngine());
    engine.hold();
    const saved = engine.store.update({ customBaseUrl: "http://127.0.0.1:8080/v1" });
    const tested = engine.store.testKey();
    expect(engine.store.get().customBaseUrl).toBe("http://127.0.0.1:8080/v1");
    await engine.release();
    await Promise.all([saved, tested]);
    expect(engine.sent.map((r) => r.type)).toEqual(["configureAi", "aiTestKey"]);
  });

  it("carries the first of two quick switches into the second request, whatever their kind", async () => {
    const engine = await answered(fakeEngine());
    engine.hold();
    const first = engine.store.update({ enabled: true });
    const second = engine.store.update({ provider: "custom", model: "" });
    const third = engine.store.update({ proxy: { host: "proxy.lan" } });
    expect(engine.store.get()).toMatchObject({ enabled: true, provider: "custom", proxy: { host: "proxy.lan", mode: "system" } });
    await engine.release();
    await Promise.all([first, second, third]);
    const configs = engine.sent.map((r) => r.config as Record<string, unknown>);
    expect(configs[1]).toMatchObject({ enabled: true, provider: "custom", model: "" });
    expect(configs[2]).toMatchObject({ enabled: true, provider: "custom", proxy: { host: "proxy.lan", mode: "system", port: 0 } });
    expect(Object.keys(configs[2]!)).toEqual(["enabled", "provider", "model", "customBaseUrl", "showAuthorship", "proxy", "barLimit"]);
    expect(engine.store.get()).toMatchObject({ enabled: true, provider: "custom" });
  });

  it("keeps a later change on screen while an earlier one is answered", async () => {
    const engine = await answered(fakeEngine());
    engine.hold();
    const first = engine.store.update({ enabled: true });
    const second = engine.store.update({ barLimit: 6 });
    // Only the first answer is let through: the second change is still on screen.
    await engine.releaseOne("configureAi");
    await first;
    expect(engine.stored).toMatchObject({ enabled: true, barLimit: 4 });
    expect(engine.store.get()).toMatchObject({ enabled: true, barLimit: 6 });
    await engine.release();
    await second;
    expect(engine.store.get()).toMatchObject({ enabled: true, barLimit: 6 });
  });

  it("puts the stored settings back when a key is refused, and hands the error to the caller", async () => {
    const engine = await answered(fakeEngine());
    await engine.store.update({ enabled: true, provider: "deepseek" });
    const refused = engine.store.update({ model: "other" }, "sk-\tbad");
    expect(engine.store.get().model).toBe("other");
    await expect(refused).rejects.toMatchObject({ message: { key: "backend.invalid", labels: { subject: "ui.apiKey" } } });
    expect(engine.store.get()).toMatchObject({ enabled: true, provider: "deepseek", model: "", hasKey: {} });
    // The queue carries on after a failure.
    await engine.store.update({}, "sk-good");
    expect(engine.store.get().hasKey).toEqual({ deepseek: true });
  });

  it("shows a saved action list at once and rolls it back on failure", async () => {
    const engine = await answered(fakeEngine());
    await engine.store.saveActions([{ id: "polish", builtin: true, showInBar: true }]);
    expect(engine.store.get().actions).toEqual([{ id: "polish", builtin: true, showInBar: true }]);
    const failing = new AiSettingsStore(() => Promise.reject(new Error("refused")));
    const saving = failing.saveActions([{ id: "ask", builtin: true }]);
    expect(failing.get().actions).toHaveLength(1);
    await expect(saving).rejects.toThrow("refused");
    expect(failing.get().actions).toEqual([]);
  });

  it("drops a refresh answer that a save overtook, and takes another window's changes otherwise", async () => {
    const engine = await answered(fakeEngine());
    engine.hold();
    const saving = engine.store.update({ enabled: true });
    const reading = engine.store.refresh();
    await engine.releaseOne("configureAi");
    await saving;
    await engine.release();
    await reading;
    expect(engine.store.get().enabled).toBe(true);
    engine.stored.barLimit = 7;
    await engine.store.refresh();
    expect(engine.store.get().barLimit).toBe(7);
  });
});

describe("a save before the first answer", () => {
  it("reads the stored settings first, so the defaults never overwrite them", async () => {
    const engine = fakeEngine();
    Object.assign(engine.stored, { enabled: true, provider: "qwen", proxy: { mode: "custom", scheme: "socks5", host: "p", port: 1080, username: "" } });
    await engine.store.update({ showAuthorship: false });
    expect(engine.sent.map((r) => r.type)).toEqual(["aiSettings", "configureAi"]);
    expect(engine.sent[1]!.config).toMatchObject({ enabled: true, provider: "qwen", showAuthorship: false, proxy: { mode: "custom", port: 1080 } });
  });
});

describe("the insecure base URL warning", () => {
  it.each([
    ["http://192.168.1.20:8080/v1", true],
    ["http://127.0.0.5:8080/v1", false],
    ["https://192.168.1.20/v1", false],
    ["http://[::ffff:127.0.0.1]:9000/v1", true],
    ["http://localhost:11434/v1", false],
    ["http://[::1]:11434/v1", false],
    ["HTTP://ollama.lan/v1", true],
    ["not an address", false],
  ])("%s → %s", (address, warned) => {
    expect(sendsKeyInClear(address)).toBe(warned);
  });
});
