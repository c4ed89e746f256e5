import { history } from "@codemirror/commands";
import { EditorState } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FakeEngine } from "../../test/fakeEngine";

const engine = vi.hoisted(() => ({ current: null as unknown as { request: (req: never) => Promise<unknown> } }));
vi.mock("../services/bridge", () => ({ request: (req: never) => engine.current.request(req) }));

import { localChanges } from "../editor/sourceView";
import { sourcePort } from "../editor/sourcePort";
import { undoIn, type TargetView } from "../services/editingTarget";
import type { Comparison, ComparisonBlock, Version } from "../services/history";
import { DocumentSession } from "../session/documentSession";
import { createHistoryPreview, FETCHED, type HistoryPreviewStore, type PreviewSession } from "./historyPreview";

let fake: FakeEngine;
let texts: Map<number, string>;
const views: EditorView[] = [];

/** Paragraphs of a text with their ranges. */
function paragraphs(text: string): { text: string; from: number; to: number }[] {
  const list: { text: string; from: number; to: number }[] = [];
  let from = 0;
  for (const part of text.split("\n\n")) {
    list.push({ text: part, from, to: from + part.length });
    from += part.length + 2;
  }
  return list;
}

/** A small stand-in for the engine's block comparison: paragraph by paragraph, in place. */
function compare(old: string, now: string): Comparison {
  const a = paragraphs(old);
  const b = paragraphs(now);
  const blocks: ComparisonBlock[] = [];
  for (let i = 0; i < Math.max(a.length, b.length); i++) {
    const x = a[i];
    const y = b[i];
    const status = !y ? "removed" : !x ? "added" : x.text === y.text ? "same" : "changed";
    blocks.push({
      status,
      oldRange: x ? [x.from, x.to] : null,
      newRange: y ? [y.from, y.to] : null,
      text: status === "same" ? "" : (x ?? y)!.text,
      removedChars: status === "changed" ? [[0, x!.text.length]] : [],
    });
  }
  const count = (s: string) => blocks.filter((k) => k.status === s).length;
  return { blocks, summary: { removed: count("removed"), changed: count("changed"), added: count("added"), same: count("same") } };
}

function installHistory(): void {
  texts = new Map();
  fake.extra.historyText = (req) => texts.get(req.version as number);
  fake.extra.historyCompare = (req) => compare(texts.get(req.version as number)!, fake.documents.get(String(req.id))!.text);
  fake.extra.historyRestore = (req) => {
    const doc = fake.documents.get(String(req.id))!;
    const text = texts.get(req.version as number)!;
    return { revision: doc.revision, change: text === doc.text ? null : { from: 0, to: doc.text.length, insert: text }, authorship: [] };
  };
  fake.extra.historyRestoreBlock = (req) => {
    const doc = fake.documents.get(String(req.id))!;
    const block = compare(texts.get(req.version as number)!, doc.text).blocks[req.block as number]!;
    return { revision: doc.revision, change: { from: block.newRange![0], to: block.newRange![1], insert: block.text }, authorship: [] };
  };
}

function versionsOf(list: string[]): Version[] {
  // Newest first, ids descending as the engine lists them.
  return list.map((text, i) => {
    const id = 1000 - i;
    texts.set(id, text);
    return { id, at: 1_700_000_000 - i * 600, firstAt: 1_700_000_000 - i * 600, cause: "edit", name: null, chars: text.length, added: 0, removed: 0, sealed: true };
  });
}

/** A document open in a source view that hands its changes to the session, with the editor's undo. */
async function openDocument(text: string): Promise<{ session: DocumentSession; view: EditorView }> {
  fake.file("/notes/a.md", text);
  const session = new DocumentSession((await fake.request({ type: "open", path: "/notes/a.md" })) as never, "source");
  const view = new EditorView({
    parent: document.body,
    state: EditorState.create({
      doc: text,
      extensions: [
        history(),
        EditorView.updateListener.of((update) => {
          const local = localChanges(update.transactions);
          if (local) session.enqueue(local.changes, local.source);
        }),
      ],
    }),
  });
  views.push(view);
  session.sourceView = sourcePort(view);
  return { session, view };
}

const typeAt = (view: EditorView, at: number, text: string) => view.dispatch({ changes: { from: at, insert: text }, userEvent: "input.type" });
const asked = (type: string) => fake.sent.filter((r) => r.type === type).map((r) => r.version);
const fail = (error: unknown) => {
  throw error;
};

let store: HistoryPreviewStore;
let undone: TargetView[];
beforeEach(() => {
  fake = new FakeEngine();
  engine.current = fake;
  installHistory();
  undone = [];
  store = createHistoryPreview({
    undoIn: (session, view) => {
      undone.push(view);
      return undoIn(session, view);
    },
    moment: (seconds) => `at ${seconds}`,
  });
});
afterEach(() => {
  vi.useRealTimers();
  for (const view of views.splice(0)) view.destroy();
});

describe("stepping through versions", () => {
  it("asks only for the version the arrow rests on and its two neighbours", async () => {
    vi.useFakeTimers();
    const { session } = await openDocument("now");
    const versions = versionsOf(Array.from({ length: 22 }, (_, i) => `v${i}`));
    for (let i = 0; i < 20; i++) {
      store.showVersion(session, versions[i]!, versions, fail);
      await vi.advanceTimersByTimeAsync(10);
    }
    await vi.advanceTimersByTimeAsync(50);
    expect(asked("historyText").sort()).toEqual([versions[18]!.id, versions[19]!.id, versions[20]!.id].sort());
    const preview = store.state.get().preview!;
    expect([preview.version.id, preview.text, preview.textOf]).toEqual([versions[19]!.id, "v19", versions[19]!.id]);
    expect(preview.comparison?.summary.changed).toBe(1);
  });

  it(`keeps the last ${FETCHED} versions fetched, and none past an edit`, async () => {
    vi.useFakeTimers();
    const { session, view } = await openDocument("now");
    const versions = versionsOf(Array.from({ length: 32 }, (_, i) => `v${i}`));
    const show = async (i: number) => {
      store.showVersion(session, versions[i]!, versions, fail);
      await vi.advanceTimersByTimeAsync(20);
    };
    // Each landing fetches the next older one: v0 to v30 are fetched in order.
    for (let i = 0; i < 30; i++) await show(i);
    const before = asked("historyText").length;
    // v7 to v30 are kept: v8 and both its neighbours come from the window.
    await show(32 - FETCHED);
    expect(asked("historyText").length).toBe(before);
    // v0 and v1 were let go.
    await show(0);
    expect(asked("historyText").slice(before)).toEqual([versions[0]!.id, versions[1]!.id]);
    // An edit makes every kept answer stale.
    typeAt(view, 0, "x");
    await show(32 - FETCHED);
    expect(asked("historyText").length).toBe(before + 5);
  });

  it("drops an answer that arrives after the preview moved on", async () => {
    const { session } = await openDocument("now");
    const versions = versionsOf(["old", "older"]);
    fake.hold("historyText");
    store.showVersion(session, versions[0]!, versions, fail);
    await vi.waitFor(() => expect(fake.count("historyText")).toBe(1));
    store.closePreview();
    fake.release("historyText");
    await new Promise((done) => setTimeout(done, 30));
    expect(store.state.get().preview).toBeNull();
  });
});

describe("restores", () => {
  const landed = async (session: PreviewSession, versions: Version[]) => {
    store.showVersion(session, versions[0]!, versions, fail);
    await vi.waitFor(() => expect(store.state.get().preview?.comparison).not.toBeNull());
    return store.state.get().preview!;
  };

  it("counts two block restores in one notice whose undo takes both back", async () => {
    const { session, view } = await openDocument("A\n\nB\n\nC");
    const preview = await landed(session, versionsOf(["A1\n\nB\n\nC1"]));
    await store.restoreBlock(preview.comparison!.blocks[0]!, fail);
    await store.restoreBlock(store.state.get().preview!.comparison!.blocks[2]!, fail);
    expect(view.state.doc.toString()).toBe("A1\n\nB\n\nC1");
    expect(fake.byPath("/notes/a.md").text).toBe("A1\n\nB\n\nC1");
    const notice = store.state.get().notice!;
    expect([notice.key, notice.values]).toEqual(["ui.historyRestoredBlocks", { count: 2 }]);
    expect(store.state.get().preview!.restored).toEqual([0, 7]);
    expect(store.state.get().preview!.comparison!.summary).toMatchObject({ changed: 0, same: 3 });
    notice.undo();
    expect(view.state.doc.toString()).toBe("A\n\nB\n\nC");
    expect(undone).toEqual(["source", "source"]);
    expect(store.state.get().notice).toBeNull();
  });

  it("takes back only one step once the writer typed after the restores", async () => {
    const { session, view } = await openDocument("A\n\nB\n\nC");
    const preview = await landed(session, versionsOf(["A1\n\nB\n\nC1"]));
    await store.restoreBlock(preview.comparison!.blocks[0]!, fail);
    await store.restoreBlock(store.state.get().preview!.comparison!.blocks[2]!, fail);
    typeAt(view, view.state.doc.length, "!");
    store.state.get().notice!.undo();
    expect(undone).toEqual(["source"]);
  });

  it("applies nothing when the text moves under a block restore twice", async () => {
    const { session, view } = await openDocument("A\n\nB");
    const preview = await landed(session, versionsOf(["A1\n\nB"]));
    const prepare = fake.extra.historyRestoreBlock!;
    fake.extra.historyRestoreBlock = (req) => {
      const answer = prepare(req);
      typeAt(view, view.state.doc.length, "x");
      return answer;
    };
    await store.restoreBlock(preview.comparison!.blocks[0]!, fail);
    expect(fake.count("historyRestoreBlock")).toBe(2);
    expect(view.state.doc.toString()).toBe("A\n\nBxx");
    expect(store.state.get().notice).toBeNull();
    expect(store.state.get().preview!.restored).toEqual([]);
  });

  it("finds the block again by its start after typing elsewhere", async () => {
    const { session, view } = await openDocument("A\n\nB");
    const preview = await landed(session, versionsOf(["A\n\nB1"]));
    typeAt(view, 0, "Z");
    await store.restoreBlock(preview.comparison!.blocks[1]!, fail);
    expect(view.state.doc.toString()).toBe("ZA\n\nB1");
  });

  it("closes the preview and changes nothing restoring a version equal to the document", async () => {
    const { session, view } = await openDocument("same");
    await landed(session, versionsOf(["same"]));
    await store.restoreWhole(fail);
    expect(store.state.get().preview).toBeNull();
    expect(store.state.get().notice).toBeNull();
    expect(view.state.doc.toString()).toBe("same");
  });

  it("restores a whole version as one step the notice can take back, and refuses a read-only document", async () => {
    const { session, view } = await openDocument("new text");
    await landed(session, versionsOf(["old text"]));
    await store.restoreWhole(fail);
    expect(view.state.doc.toString()).toBe("old text");
    expect(store.state.get().notice!.key).toBe("ui.historyRestoredWhole");
    store.state.get().notice!.undo();
    expect(view.state.doc.toString()).toBe("new text");

    session.readOnly = true;
    await landed(session, versionsOf(["old text"]));
    const failures: unknown[] = [];
    await store.restoreWhole((error) => failures.push(error));
    expect((failures[0] as { key?: string }).key).toBe("ui.historyReadOnly");
    expect(store.state.get().preview).not.toBeNull();
  });
});
