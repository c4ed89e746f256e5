import { act } from "react";
import type { Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { pageRoot, removeRoot } from "../../test/mount";
import { FakeEngine } from "../../test/fakeEngine";

const engine = vi.hoisted(() => ({ current: null as unknown as { request: (req: never) => Promise<unknown> } }));
vi.mock("../services/bridge", () => ({ request: (req: never) => engine.current.request(req), onMac: () => false, writeClipboardText: async () => {} }));

import { t } from "../i18n/translate";
import { changeLanguage, currentLanguage } from "../i18n/catalog";
import { formatDayName } from "../i18n/format";
import { localDay, type Version } from "../services/history";
import type { DocumentInfo } from "../session/documentInfo";
import { DocumentSession } from "../session/documentSession";
import { historyPreview } from "../stores/historyPreview";
import { HistoryPanel } from "./HistoryPanel";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let fake: FakeEngine;
let host: HTMLDivElement;
let root: Root;
let lists: Map<string, Version[]>;
beforeEach(() => {
  fake = new FakeEngine();
  engine.current = fake;
  lists = new Map();
  fake.extra.historyList = (req) => lists.get(String(req.id)) ?? [];
  fake.extra.historyText = () => "old";
  fake.extra.historyCompare = () => ({ blocks: [], summary: { removed: 0, changed: 0, added: 0, same: 0 } });
  ({ host, root } = pageRoot());
});
afterEach(() => {
  historyPreview.closePreview();
  removeRoot(host, root);
});

const at = (time: string) => new Date(time).getTime() / 1000;
const version = (id: number, first: string, last = first, extra: Partial<Version> = {}): Version => ({
  id, at: at(last), firstAt: at(first), cause: "edit", name: null, chars: 5, added: 3, removed: 1, sealed: true, ...extra,
});

async function opened(path: string | null, versions: Version[] = []): Promise<DocumentSession> {
  fake.file(path ?? "", "now");
  const info = (await fake.request({ type: "open", path: path ?? "" })) as DocumentInfo;
  const session = new DocumentSession({ ...info, path }, "source");
  lists.set(info.id, versions);
  return session;
}

async function show(doc: DocumentSession | null) {
  await act(async () => root.render(<HistoryPanel doc={doc} onSaveCopy={() => {}} onError={(error) => { throw error; }} />));
  await act(async () => new Promise((done) => setTimeout(done, 0)));
}

const rows = () => [...host.querySelectorAll(".history-row")].map((r) => r.querySelector(".history-label")?.textContent ?? r.getAttribute("data-version"));

describe("HistoryPanel", () => {
  it("says a document without a file keeps no versions, and never asks the engine", async () => {
    await show(await opened(null));
    expect(host.textContent).toBe(t("ui.historyNoFile"));
    expect(fake.count("historyList")).toBe(0);
  });

  it("lists today's versions one a row and folds an earlier day's session", async () => {
    const a = localDay(Date.now() / 1000);
    const b = localDay(Date.now() / 1000 - 3 * 86_400);
    const day = (d: string, time: string) => `${d}T${time}`;
    const doc = await opened("/notes/a.md", [
      version(4, day(a, "00:02"), day(a, "00:03"), { cause: "open" }),
      version(3, day(a, "00:00"), day(a, "00:01")),
      version(2, day(b, "10:40"), day(b, "11:00")),
      version(1, day(b, "10:00"), day(b, "10:20")),
    ]);
    await show(doc);
    expect(host.querySelectorAll(".history-day")).toHaveLength(2);
    expect(rows()).toEqual([t("ui.historyCurrent"), t("ui.historyOpened"), "3", expect.stringContaining("2")]);
    // Choosing a version of the folded session opens it and shows the version.
    await act(async () => host.querySelector<HTMLElement>(".history-session")!.click());
    expect(host.querySelectorAll(".history-row[data-in-session]")).toHaveLength(2);
    await act(async () => host.querySelector<HTMLElement>('.history-row[data-version="1"]')!.click());
    expect(historyPreview.state.get().preview?.version.id).toBe(1);
  });

  it("steps with the arrow keys, the Current row before the first version, and leaves the preview with Escape", async () => {
    const doc = await opened("/notes/a.md", [version(2, "2024-01-02T10:00"), version(1, "2024-01-01T10:00")]);
    await show(doc);
    const key = (name: string) => act(async () => void host.querySelector(".history-panel")!.dispatchEvent(new KeyboardEvent("keydown", { key: name, bubbles: true })));
    const shown = () => historyPreview.state.get().preview?.version.id ?? null;
    await key("ArrowDown");
    expect(shown()).toBe(2);
    await key("ArrowDown");
    await key("ArrowDown");
    expect(shown()).toBe(1);
    await key("ArrowUp");
    await key("ArrowUp");
    expect(shown()).toBeNull();
    await key("ArrowDown");
    const stops = () => [...host.querySelectorAll<HTMLElement>(".history-row")].filter((r) => r.tabIndex === 0).map((r) => r.dataset.version ?? "current");
    expect(stops()).toEqual(["2"]);
    await key("Escape");
    expect(shown()).toBeNull();
    expect(stops()).toEqual(["current"]);
    // A second Escape, with no version on show, hands the keyboard to the document.
    const asked = vi.fn();
    window.addEventListener("kavelu:focus-editor", asked);
    await key("Escape");
    window.removeEventListener("kavelu:focus-editor", asked);
    expect(asked).toHaveBeenCalledOnce();
  });

  it("keeps the keyboard where it is when a save reads the list again: on a filter, or on the list's row", async () => {
    // Each reading answers a list of its own, as the engine's do.
    fake.extra.historyList = (req) => [...(lists.get(String(req.id)) ?? [])];
    const doc = await opened("/notes/a.md", [version(2, "2024-01-02T10:00"), version(1, "2024-01-01T10:00")]);
    await show(doc);
    const saved = async () => {
      const before = fake.count("historyList");
      (doc.info as { savedRevision: number }).savedRevision += 1;
      await show(doc);
      await act(async () => new Promise((done) => setTimeout(done, 10)));
      expect(fake.count("historyList")).toBe(before + 1);
    };
    const filter = host.querySelector<HTMLElement>(".history-filters button:last-child")!;
    filter.focus();
    await saved();
    expect(document.activeElement).toBe(filter);
    host.querySelector<HTMLElement>(".history-current")!.focus();
    await saved();
    expect(document.activeElement).toBe(host.querySelector(".history-current"));
  });

  it("drops a listing that answers after the panel moved to another document", async () => {
    const first = await opened("/notes/a.md", [version(1, "2024-01-01T10:00")]);
    const second = await opened("/notes/b.md", [version(7, "2024-01-01T10:00"), version(6, "2024-01-01T09:00")]);
    fake.hold("historyList");
    await show(first);
    await show(second);
    fake.release("historyList");
    await act(async () => new Promise((done) => setTimeout(done, 0)));
    expect([...host.querySelectorAll(".history-row[data-version]")].map((r) => r.getAttribute("data-version"))).toEqual(["7", "6"]);
  });

  it("writes its day names again as soon as the interface language changes", async () => {
    const now = Date.now() / 1000;
    await show(await opened("/notes/a.md", [version(1, `${localDay(now)}T00:01`)]));
    const heading = () => host.querySelector(".history-day")?.getAttribute("aria-label");
    const before = currentLanguage();
    expect(heading()).toBe(formatDayName(now));
    try {
      await act(async () => changeLanguage(before === "ja" ? "de" : "ja"));
      expect(heading()).toBe(formatDayName(now));
      expect(heading()).not.toBe(new Intl.RelativeTimeFormat(before, { numeric: "auto" }).format(0, "day"));
    } finally {
      await act(async () => changeLanguage(before));
    }
  });
});
