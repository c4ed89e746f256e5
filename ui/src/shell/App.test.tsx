import { act } from "react";
import { createRoot } from "react-dom/client";
import { afterAll, beforeAll, describe, expect, it, vi } from "vitest";

// The engine as it stands: start-up kinds it does not know yet are refused as Invalid.
const engine = vi.hoisted(() => {
  let releaseSettings: (value: unknown) => void = () => {};
  const settingsReply = new Promise((resolve) => (releaseSettings = resolve));
  const sent: { type: string }[] = [];
  const ai = { enabled: false, provider: "openai", model: "", customBaseUrl: "", showAuthorship: true, barLimit: 4, hasKey: {}, actions: [], proxy: { mode: "system", scheme: "http", host: "", port: 0, username: "" }, hasProxyPassword: false };
  return {
    sent,
    ai,
    releaseSettings: (value: unknown) => releaseSettings(value),
    request: async (req: { type: string }) => {
      sent.push(req);
      if (req.type === "settings") return settingsReply;
      if (req.type === "aiSettings") return { ...ai };
      if (req.type === "configureAi") {
        ai.showAuthorship = (req as unknown as { config: { showAuthorship: boolean } }).config.showAuthorship;
        return { ...ai };
      }
      throw { code: "Invalid", message: `unknown variant \`${req.type}\`` };
    },
  };
});

vi.mock("../services/bridge", () => ({
  request: engine.request,
  invoke: async () => null,
  listen: () => () => {},
  emit: async () => {},
  choosePath: async () => null,
  writeClipboardText: async () => {},
  windowLabel: () => "main",
  platformName: () => "other",
  onMac: () => false,
  onWindows: () => false,
  revealLabel: () => "ui.revealFolder",
  inDesktop: () => false,
  callShell: async () => null,
  setWindowTitle: async () => {},
}));

import { App } from "./App";
import { addCatalog } from "../i18n/catalog";
import { report, workspace } from "../stores/workspace";
import { defaultSettings } from "../services/settings";
import * as store from "../stores/workspace";

addCatalog("en", {
  "ui.welcomeTitle": "Let your thoughts",
  "ui.welcomeEmphasis": "find their words.",
  "ui.commandPalette": "Command palette",
  "ui.commandHint": "Search commands",
  "ui.sidebar": "Toggle sidebar",
  "ui.zoomIn": "Zoom in",
  "ui.ready": "Ready",
  "ui.showAuthorship": "Show AI marks",
});
addCatalog("ar", { "ui.welcomeTitle": "دع أفكارك", "ui.ready": "جاهز" });

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
const host = document.createElement("div");
document.body.append(host);
const root = createRoot(host);
const settle = () => act(async () => new Promise((resolve) => setTimeout(resolve, 40)));
const shell = () => host.querySelector<HTMLElement>("[data-testid=shell]")!;

beforeAll(async () => {
  await act(async () => root.render(<App />));
});
afterAll(() => act(() => root.unmount()));

describe("App", () => {
  it("shows only the brand mark until the start-up answers arrive, then the frame", async () => {
    expect(shell().getAttribute("aria-busy")).toBe("true");
    expect(shell().textContent).toBe("");
    engine.releaseSettings({ ...defaultSettings, language: "en" });
    await settle();
    expect(shell().getAttribute("aria-busy")).toBeNull();
    expect(host.querySelector(".welcome h1")?.textContent).toContain("Let your thoughts");
    expect(host.querySelector(".statusbar")?.textContent).toContain("Ready");
    expect(host.querySelector(".notice")).toBeNull();
    await vi.waitFor(() =>
      expect(engine.sent.map((r) => r.type)).toEqual(expect.arrayContaining(["settings", "recent", "recoveries", "windowSession"])),
    );
  });

  it("opens the palette with its key and runs the chosen command", async () => {
    expect(workspace.get().sidebarOpen).toBe(false);
    await act(async () => window.dispatchEvent(new KeyboardEvent("keydown", { key: "k", code: "KeyK", ctrlKey: true, bubbles: true })));
    const input = host.querySelector<HTMLInputElement>(".palette-input")!;
    expect(input).not.toBeNull();
    expect(document.activeElement).toBe(input);
    await act(async () => {
      const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
      setValue.call(input, "sidebar");
      input.dispatchEvent(new Event("input", { bubbles: true }));
    });
    expect(host.querySelector(".palette-row[aria-selected=true]")?.getAttribute("data-command")).toBe("view.sidebar");
    await act(async () => input.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true })));
    expect(host.querySelector(".palette")).toBeNull();
    expect(workspace.get().sidebarOpen).toBe(true);
    expect(host.querySelector(".sidebar")).not.toBeNull();
  });

  it("turns the AI marks off and on from the palette, keeping the rest of the AI configuration", async () => {
    const choose = async (words: string) => {
      await act(async () => window.dispatchEvent(new KeyboardEvent("keydown", { key: "k", code: "KeyK", ctrlKey: true, bubbles: true })));
      const input = host.querySelector<HTMLInputElement>(".palette-input")!;
      await act(async () => {
        Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(input, words);
        input.dispatchEvent(new Event("input", { bubbles: true }));
      });
      expect(host.querySelector(".palette-row[aria-selected=true]")?.getAttribute("data-command")).toBe("view.showAuthorship");
      await act(async () => input.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true })));
      await act(async () => new Promise((resolve) => setTimeout(resolve, 0)));
    };
    await vi.waitFor(() => expect(engine.sent.some((r) => r.type === "aiSettings")).toBe(true));
    expect(shell().hasAttribute("data-hide-authorship")).toBe(false);
    await choose("show ai marks");
    await vi.waitFor(() => expect(shell().hasAttribute("data-hide-authorship")).toBe(true));
    const stored = engine.sent.filter((r) => r.type === "configureAi").at(-1) as unknown as { config: Record<string, unknown>; key: unknown };
    expect(stored.config).toEqual({ enabled: false, provider: "openai", model: "", customBaseUrl: "", showAuthorship: false, proxy: { mode: "system", scheme: "http", host: "", port: 0, username: "" }, barLimit: 4 });
    expect(stored.key).toBeNull();
    await choose("show ai marks");
    await vi.waitFor(() => expect(shell().hasAttribute("data-hide-authorship")).toBe(false));
    expect(engine.ai.showAuthorship).toBe(true);
  });

  it("zooms with the keys, stepping along the ladder", async () => {
    await act(async () => window.dispatchEvent(new KeyboardEvent("keydown", { key: "=", code: "Equal", ctrlKey: true })));
    expect(workspace.get().settings.displayZoom).toBe(110);
    await act(async () => window.dispatchEvent(new KeyboardEvent("keydown", { key: "-", code: "Minus", ctrlKey: true })));
    expect(workspace.get().settings.displayZoom).toBe(100);
  });

  it("shows an error notice and lets it expire", async () => {
    vi.useFakeTimers();
    await act(async () => report(new Error("The disk is full")));
    expect(host.querySelector(".notice-error")?.textContent).toContain("The disk is full");
    await act(async () => vi.advanceTimersByTime(8000));
    expect(host.querySelector(".notice")).toBeNull();
    expect(workspace.get().error).toBeNull();
    vi.useRealTimers();
  });

  it("switches the interface to Arabic and mirrors it", async () => {
    await act(async () => void store.configure({ language: "ar" }).catch(() => undefined));
    await settle();
    expect(document.documentElement.dir).toBe("rtl");
    expect(document.documentElement.lang).toBe("ar");
    expect(host.querySelector(".welcome h1")?.textContent).toContain("دع أفكارك");
    await act(async () => void store.configure({ language: "en" }).catch(() => undefined));
    await settle();
    expect(document.documentElement.dir).toBe("ltr");
  });
});
