// The window's notices in a live window over the fake engine: the authorship notice
// told once, the file notice's "Save a copy", and the writing view's refusal brought
// to the front when the writer asks for a view the document cannot have.
import { act } from "react";
import { createRoot } from "react-dom/client";
import { afterAll, beforeAll, describe, expect, it, vi } from "vitest";
import { FakeEngine } from "../../test/fakeEngine";

const engine = vi.hoisted(() => ({ current: null as unknown as FakeEngine, chosen: [] as unknown[] }));
vi.mock("../services/bridge", async (original) => ({
  ...(await original<typeof import("../services/bridge")>()),
  request: (req: never) => engine.current.request(req),
  invoke: async () => null,
  listen: () => () => {},
  emit: async () => {},
  choosePath: async (options: unknown) => {
    engine.chosen.push(options);
    return null;
  },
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
import { t } from "../i18n/translate";
import * as store from "../stores/workspace";
import type { DocumentSession } from "../session/documentSession";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
const host = document.createElement("div");
document.body.append(host);
const root = createRoot(host);
const settle = (ms = 30) => act(async () => new Promise((resolve) => setTimeout(resolve, ms)));
const front = () => host.querySelector<HTMLElement>(".notice");
const frontText = () => front()?.querySelector(".notice-text")?.textContent ?? null;
const button = (label: string) => [...(front()?.querySelectorAll<HTMLButtonElement>("button") ?? [])].find((b) => b.textContent === label);

async function open(path: string, text: string): Promise<DocumentSession> {
  engine.current.file(path, text);
  const session = (await act(async () => store.openPath(path))) as unknown as DocumentSession;
  await settle();
  return session;
}

beforeAll(async () => {
  engine.current = new FakeEngine();
  engine.current.extra.authorship = (req) => ({ ranges: [], cleared: engine.current.byPath("/w/changed.md").id === req.id });
  await act(async () => root.render(<App />));
  await vi.waitFor(() => expect(host.querySelector("[data-testid=shell]")?.getAttribute("aria-busy")).toBeNull());
});
afterAll(() => act(() => root.unmount()));

describe("the window's notices", () => {
  it("tells once that the AI marks of a file changed outside were dropped", async () => {
    engine.current.file("/w/other.md", "# Other\n");
    const session = await open("/w/changed.md", "# Changed\n\nText.\n");
    await vi.waitFor(() => expect(frontText()).toBe(t("ui.authorshipCleared")));
    expect(front()!.dataset.notice).toBe("authorship-cleared");
    await act(async () => front()!.querySelector<HTMLButtonElement>(".notice-dismiss")!.click());
    expect(frontText()).toBeNull();
    // Another tab in front and back again: the engine said it once, and the window told it once.
    await act(async () => store.openPath("/w/other.md"));
    await act(async () => store.select(session.key));
    await settle();
    expect(frontText()).toBeNull();
    expect(engine.current.count("authorship")).toBe(2);
  });

  it("offers to save a copy of a file changed on disk, beside comparing it", async () => {
    const session = await open("/w/status.md", "# Status\n");
    await act(async () => {
      session.fileStatus = { external: true, state: "changed", token: "t1", message: null };
      session.offerChanged();
    });
    expect(frontText()).toBe(t("ui.externalChange"));
    expect([...front()!.querySelectorAll(".notice-action")].map((b) => b.textContent)).toEqual([t("ui.viewDiff"), t("ui.saveCopy")]);
    engine.chosen.length = 0;
    await act(async () => button(t("ui.saveCopy"))!.click());
    await settle();
    expect(engine.chosen).toEqual([expect.objectContaining({ save: true })]);
    await act(async () => {
      session.fileStatus = null;
      session.offerChanged();
    });
  });

  it("brings the writing view's refusal to the front when the writer asks for the writing view", async () => {
    const session = await open("/w/table.md", "| a |\n|---|\n| b | c |\n");
    await vi.waitFor(() => expect(host.querySelector(".view-switch [data-unavailable]")).not.toBeNull(), { timeout: 5000 });
    // A warning about the file stands in front of the refusal, which is information.
    await act(async () => {
      session.fileStatus = { external: false, state: "readonly", token: "t2", message: null };
      session.offerChanged();
    });
    expect(frontText()).toBe(t("ui.readonly"));
    await act(async () => host.querySelector<HTMLButtonElement>(".view-switch [data-unavailable]")!.click());
    expect(front()!.dataset.notice).toBe("availability");
    // Shown in source by the writer's own choice, the refusal is no longer news.
    await act(async () => store.switchMode(session.key, "source", "source"));
    await settle();
    expect(host.querySelector('[data-notice="availability"]')).toBeNull();
  });
});
