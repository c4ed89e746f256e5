import { ChangeSet } from "@codemirror/state";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FakeEngine } from "../../test/fakeEngine";

const engine = vi.hoisted(() => ({ current: null as unknown as { request: (req: never) => Promise<unknown> } }));
vi.mock("../services/bridge", () => ({
  request: (req: never) => engine.current.request(req),
  choosePath: async () => null,
  invoke: async () => null,
  listen: () => () => {},
  windowLabel: () => "main",
  inDesktop: () => false,
}));

import { t } from "../i18n/translate";
import { savePathFor } from "../session/savePath";
import { defaultSettings } from "../services/settings";
import * as store from "./workspace";
import { workspace } from "./workspace";

let fake: FakeEngine;
beforeEach(() => {
  fake = new FakeEngine();
  engine.current = fake;
  store.resetWorkspace();
  store.patch({ settings: { ...defaultSettings, autosave: true } });
});
afterEach(() => {
  vi.useRealTimers();
  store.resetWorkspace();
});

const type = (session: store.DocumentSession & { enqueue(c: ChangeSet): void; info: { chars?: number } }, text: string) =>
  session.enqueue(ChangeSet.of([{ from: 0, insert: text }], session.info.chars ?? 0));

async function openFile(path: string, text = "text") {
  fake.file(path, text);
  return (await store.openPath(path))!;
}

describe("sending and autosave", () => {
  it("sends the writer's changes 250 ms after the last one, as one edit", async () => {
    vi.useFakeTimers();
    const session = await openFile("/w/a.md", "abc");
    type(session, "1");
    await vi.advanceTimersByTimeAsync(200);
    session.enqueue(ChangeSet.of([{ from: 0, insert: "2" }], 4));
    await vi.advanceTimersByTimeAsync(200);
    expect(fake.count("edit")).toBe(0);
    await vi.advanceTimersByTimeAsync(60);
    expect(fake.count("edit")).toBe(1);
    expect(fake.byPath("/w/a.md").text).toBe("21abc");
  });

  it("sends changes that never pause a second after the first of them, then waits for the next", async () => {
    vi.useFakeTimers();
    const session = await openFile("/w/steady.md", "");
    let at = 0;
    for (; at < 1100; at += 100) {
      session.enqueue(ChangeSet.of([{ from: at / 100, insert: "x" }], at / 100));
      await vi.advanceTimersByTimeAsync(100);
      if (fake.count("edit") > 0) break;
    }
    // The 250 ms pause never came: the changes left once the first had waited a second.
    expect(fake.count("edit")).toBe(1);
    expect(at).toBe(900);
    expect(fake.byPath("/w/steady.md").text).toBe("x".repeat(10));
    session.enqueue(ChangeSet.of([{ from: 10, insert: "y" }], 10));
    await vi.advanceTimersByTimeAsync(240);
    expect(fake.count("edit")).toBe(1);
    await vi.advanceTimersByTimeAsync(20);
    expect(fake.count("edit")).toBe(2);
  });

  it("saves changed documents that have a file, and skips those changed outside, failing or read-only", async () => {
    const plain = await openFile("/w/plain.md");
    const outside = await openFile("/w/outside.md");
    const readOnly = await openFile("/w/readonly.md");
    const clean = await openFile("/w/clean.md");
    for (const session of [plain, outside, readOnly]) type(session, "x");
    outside.external = true;
    readOnly.fileStatus = { state: "readonly" };
    await store.autosavePass();
    expect(fake.sent.filter((r) => r.type === "save").map((r) => r.id)).toEqual([plain.info.id]);
    expect(fake.byPath("/w/plain.md").disk).toBe("xtext");
    expect(fake.byPath("/w/outside.md").text).toBe("xtext");
    expect(clean.dirty).toBe(false);

    const untitled = store.findSession(await store.createDocument("draft"))!;
    type(untitled as never, "y");
    await store.autosavePass();
    expect(fake.count("save")).toBe(1);
    expect(untitled.dirty).toBe(true);
  });

  it("stops the round at a refused edit, reports it and never saves that document until the edit goes through", async () => {
    const first = await openFile("/w/first.md");
    const second = await openFile("/w/second.md");
    type(first, "x");
    type(second, "y");
    fake.refuseNext("edit", { code: "Revision" });
    await store.autosavePass();
    expect(workspace.get().error).toEqual({ code: "Revision" });
    expect(fake.count("save")).toBe(0);
    expect(first.dirty).toBe(true);
    await store.autosavePass();
    expect(fake.byPath("/w/first.md").disk).toBe("xtext");
    expect(fake.byPath("/w/second.md").disk).toBe("ytext");
  });

  it("remembers a save conflict as that document's notice and clears it when the document saves", async () => {
    const session = await openFile("/w/a.md");
    type(session, "x");
    fake.refuseNext("save", { code: "Conflict" });
    expect(await store.save(session.key)).toBe(false);
    expect(workspace.get().errorId).toBe(`conflict:${session.info.id}`);
    expect(await store.save(session.key)).toBe(true);
    expect(workspace.get().error).toBeNull();
  });
});

describe("tabs", () => {
  it("asks one question for a held close key and closes on the writer's answer", async () => {
    const session = await openFile("/w/a.md");
    type(session, "x");
    const closes = [store.close(session.key), store.close(session.key), store.close(session.key)];
    await vi.waitFor(() => expect(workspace.get().discard).not.toBeNull());
    expect(workspace.get().discard!.message).toContain("a.md");
    store.answerDiscard("discard");
    expect(await Promise.all(closes)).toEqual([true, false, false]);
    expect(workspace.get().sessions).toEqual([]);
    expect(fake.sent.filter((r) => r.type === "close")).toEqual([{ type: "close", id: session.info.id, discard: true }]);
  });

  it("keeps the tab when the writer cancels, and saves before closing when asked to", async () => {
    const session = await openFile("/w/a.md");
    type(session, "x");
    const cancelled = store.close(session.key);
    await vi.waitFor(() => expect(workspace.get().discard).not.toBeNull());
    store.answerDiscard("cancel");
    expect(await cancelled).toBe(false);
    const saved = store.close(session.key);
    await vi.waitFor(() => expect(workspace.get().discard).not.toBeNull());
    store.answerDiscard("save");
    expect(await saved).toBe(true);
    expect(fake.count("save")).toBe(1);
  });

  it("selects the tab a link was followed from when its child closes at once", async () => {
    const a = await openFile("/w/a.md");
    await openFile("/w/b.md");
    await store.select(a.key);
    fake.file("/w/c.md", "c");
    await store.openAt("/w/c.md");
    expect(workspace.get().sessions.map((s) => s.info.path)).toEqual(["/w/a.md", "/w/c.md", "/w/b.md"]);
    await store.close(workspace.get().activeKey!);
    expect(workspace.get().activeKey).toBe(a.key);
  });

  it("reads Ctrl+digit from the key's place on a layout whose digit keys type other characters", () => {
    const press = (init: KeyboardEventInit) => new KeyboardEvent("keydown", init);
    expect(store.tabDigit(press({ key: "&", code: "Digit1", ctrlKey: true }), false)).toBe(1);
    expect(store.tabDigit(press({ key: "9", code: "Digit9", ctrlKey: true }), false)).toBe(9);
    expect(store.tabDigit(press({ key: "9", code: "Digit9", ctrlKey: true, shiftKey: true }), false)).toBeNull();
    expect(store.tabDigit(press({ key: "2", code: "Digit2", metaKey: true }), true)).toBe(2);
  });

  it("keeps the last 20 closed tabs for reopening", async () => {
    for (let n = 0; n < 21; n++) {
      const session = await openFile(`/w/${n}.md`);
      await store.close(session.key);
    }
    const kept = store.closedTabSnapshots();
    expect(kept).toHaveLength(20);
    expect(kept[0]!.path).toBe("/w/1.md");
  });

  it("asks one question for all unsaved tabs when the window closes without restoring its session", async () => {
    store.patch({ settings: { ...defaultSettings, restoreSession: false } });
    fake.extra.saveWindow = () => null;
    type(await openFile("/w/a.md"), "x");
    type(await openFile("/w/b.md"), "y");
    const closing = store.closeWindow(false);
    await vi.waitFor(() => expect(workspace.get().discard).not.toBeNull());
    expect(workspace.get().discard!.message).toMatch(/2/);
    store.answerDiscard("save");
    await closing;
    expect(fake.byPath("/w/a.md").disk).toBe("xtext");
    expect(fake.byPath("/w/b.md").disk).toBe("ytext");
  });

  it("closes the window when its session cannot be recorded, asking about unsaved tabs first since they will not come back", async () => {
    store.patch({ settings: { ...defaultSettings, restoreSession: true } });
    fake.extra.saveWindow = () => {
      throw { code: "Database", message: "database or disk is full" };
    };
    type(await openFile("/w/a.md"), "x");
    const closing = store.closeWindow(false);
    await vi.waitFor(() => expect(workspace.get().discard).not.toBeNull());
    store.answerDiscard("save");
    await closing;
    expect(fake.byPath("/w/a.md").disk).toBe("xtext");
    expect(workspace.get().error).toBeFalsy();
  });

  it("brings the last session's tabs back and opens only the selected one", async () => {
    fake.file("/w/a.md", "a");
    fake.file("/w/b.md", "b");
    const location = { sourceAnchor: 0, sourceHead: 0, writingAnchor: 1, writingHead: 1, sourceScroll: 0, writingScroll: 0, offset: 0 };
    const tab = (key: string, path: string) => ({ key, path, recoveryId: null, name: path, mode: "source" as const, location });
    fake.extra.windowSession = () => ({ id: "main", workspace: null, active: "k2", tabs: [tab("k1", "/w/a.md"), tab("k2", "/w/b.md")], width: 800, height: 600, x: null, y: null });
    fake.extra.settings = () => ({ ...defaultSettings, restoreSession: true });
    await store.startWorkspace();
    const { sessions, activeKey } = workspace.get();
    expect(sessions.map((s) => s.key)).toEqual(["k1", "k2"]);
    expect(activeKey).toBe("k2");
    expect(fake.sent.filter((r) => r.type === "open").map((r) => r.path)).toEqual(["/w/b.md"]);
    expect(store.findSession("k1")!.lazy).toBe(true);
    await store.select("k1");
    expect(fake.sent.filter((r) => r.type === "open").map((r) => r.path)).toEqual(["/w/b.md", "/w/a.md"]);
  });
});

describe("a page loaded again after its web process ended", () => {
  afterEach(() => history.replaceState(null, "", "/"));

  it("brings the window's tabs back even when sessions are not restored, and says so", async () => {
    fake.file("/w/a.md", "a");
    const location = { sourceAnchor: 1, sourceHead: 1, writingAnchor: 1, writingHead: 1, sourceScroll: 0, writingScroll: 0, offset: 0 };
    fake.extra.windowSession = () => ({
      id: "main", workspace: null, active: "k1", width: 800, height: 600, x: null, y: null,
      tabs: [{ key: "k1", path: "/w/a.md", recoveryId: null, name: "a.md", mode: "source", location }],
    });
    fake.extra.settings = () => ({ ...defaultSettings, restoreSession: false });
    await store.startWorkspace();
    expect(workspace.get().sessions).toEqual([]);
    expect(workspace.get().reloaded).toBe(false);

    store.resetWorkspace();
    history.replaceState(null, "", "/?reloaded=crashed");
    await store.startWorkspace();
    expect(workspace.get().sessions.map((s) => s.key)).toEqual(["k1"]);
    expect(store.activeSession()!.location.sourceHead).toBe(1);
    expect(workspace.get().reloaded).toBe(true);
    store.dismissReloaded();
    expect(workspace.get().reloaded).toBe(false);
  });
});

const missing = { code: "Localized", message: { key: "backend.imageMissing", values: { path: "gone.png" } } };

describe("pictures carried along by a save to another folder", () => {
  it("applies the engine's link changes as one edit and gathers the warnings into one notice", async () => {
    const session = await openFile("/w/a.md", "![x](x.png) ![y](gone.png) ![z](gone.png)");
    fake.extra.prepareAssets = (req) => ({
      revision: req.revision,
      changes: [{ from: 5, to: 10, insert: "<assets/x.png>" }],
      warnings: [missing, missing],
    });
    await store.carryAssets(session, "/elsewhere/a.md");
    expect(fake.count("edit")).toBe(1);
    expect(fake.byPath("/w/a.md").text).toBe("![x](<assets/x.png>) ![y](gone.png) ![z](gone.png)");
    expect(session.notices).toHaveLength(1);
    expect(session.notices[0]!.split("\n")).toHaveLength(2);
  });

  it("asks nothing for the same path and stops when the document changed or is shown in sections", async () => {
    const session = await openFile("/w/b.md", "![x](x.png)");
    fake.extra.prepareAssets = (req) => ({ revision: req.revision, changes: [{ from: 5, to: 10, insert: "<assets/x.png>" }], warnings: [] });
    await store.carryAssets(session, "/w/b.md");
    expect(fake.count("prepareAssets")).toBe(0);

    fake.extra.prepareAssets = (req) => ({ revision: (req.revision as number) + 1, changes: [], warnings: [] });
    await expect(store.carryAssets(session, "/x/b.md")).rejects.toMatchObject({ key: "ui.assetStale" });

    fake.extra.prepareAssets = (req) => ({ revision: req.revision, changes: [{ from: 5, to: 10, insert: "<assets/x.png>" }], warnings: [] });
    session.info = { ...session.info, paged: true };
    await expect(store.carryAssets(session, "/x/b.md")).rejects.toMatchObject({ key: "ui.assetPaged" });
    expect(fake.count("edit")).toBe(0);
  });
});

describe("the caret handed back to the document", () => {
  const frame = () => new Promise<void>((done) => requestAnimationFrame(() => done()));
  afterEach(() => document.body.replaceChildren());

  it("reaches an editor drawn a frame later, unless something else took the focus meanwhile", async () => {
    for (const [paletteOpened, expected] of [[false, "editor"], [true, "palette"]] as const) {
      document.body.replaceChildren();
      store.focusEditor();
      if (paletteOpened) {
        const palette = document.createElement("input");
        palette.className = "palette-input";
        document.body.append(palette);
        palette.focus();
      }
      await frame();
      const pane = document.createElement("div");
      pane.className = "source-pane";
      pane.append(document.createElement("textarea"));
      document.body.append(pane);
      for (let i = 0; i < 3; i++) await frame();
      const focused = document.activeElement;
      expect(focused?.tagName === "TEXTAREA" ? "editor" : focused?.className === "palette-input" ? "palette" : focused?.tagName).toBe(expected);
    }
  });
});

describe("a document recovered from a file", () => {
  // The engine's recovered document: no path, unsaved, knowing the file it came from.
  async function recovered(state: "ready" | "changed" | "missing") {
    const doc = fake.file("/w/kept.md", "my text");
    doc.path = null;
    doc.savedRevision = -1;
    fake.extra.recover = () => ({ ...fake.info(doc), recoveredFrom: "/w/kept.md" });
    fake.extra.status = () => ({ external: state !== "ready", state, token: "t1", message: null });
    await store.recover(doc.id);
    return { doc, session: store.findSession(doc.id)! as store.DocumentSession & { external: boolean; recoveredNotice: string | null } };
  }
  const saves = () => fake.sent.filter((r) => r.type === "save");

  it.each([
    ["unchanged", "ready", true],
    ["unchanged, declined", "ready", false],
    ["gone", "missing", true],
  ] as const)("keeps its file's name, and Save writes there after one confirmation (%s)", async (_, state, yes) => {
    const { doc, session } = await recovered(state);
    expect(session.title).toBe("kept.md");
    expect(session.recoveredNotice).toBe("/w/kept.md");
    expect(savePathFor(session as never)).toBe("/w/kept.md");
    const saving = store.save(session.key);
    await vi.waitFor(() => expect(workspace.get().confirm).not.toBeNull());
    expect(workspace.get().confirm).toEqual({ title: "kept.md", message: t("ui.saveRecoveredTo", { path: "/w/kept.md" }), confirmLabel: t("ui.save") });
    store.answerConfirm(yes);
    expect(await saving).toBe(yes);
    expect(saves()).toEqual(yes ? [{ type: "save", id: doc.id, path: "/w/kept.md" }] : []);
    expect(session.info.path).toBe(yes ? "/w/kept.md" : null);
    expect(session.recoveredNotice).toBe(yes ? null : "/w/kept.md");
  });

  it("whose file changed since opens the difference instead of writing", async () => {
    const shown: string[] = [];
    store.setDifferenceOpener((key) => shown.push(key));
    try {
      const { session } = await recovered("changed");
      expect(await store.save(session.key)).toBe(false);
      expect(workspace.get().confirm).toBeNull();
      expect(saves()).toEqual([]);
      expect(shown).toEqual([session.key]);
      expect(session.external).toBe(true);
    } finally {
      store.setDifferenceOpener(null);
    }
  });

  it("that changed between the look and the save is compared, not written", async () => {
    const shown: string[] = [];
    store.setDifferenceOpener((key) => shown.push(key));
    try {
      const { session } = await recovered("ready");
      fake.refuseNext("save", { code: "Conflict" });
      const saving = store.save(session.key);
      await vi.waitFor(() => expect(workspace.get().confirm).not.toBeNull());
      store.answerConfirm(true);
      expect(await saving).toBe(false);
      expect(shown).toEqual([session.key]);
      expect(session.info.path).toBeNull();
      expect(workspace.get().error).toBeNull();
    } finally {
      store.setDifferenceOpener(null);
    }
  });
});

